/*
 * Sums the seconds within a range that any of the outages covers: each is clipped to the range,
 * and sorted spans are merged so overlapping time counts once.
 */
#include "storage/outage_record.h"

#include <algorithm>
#include <utility>

std::int64_t outageUnionSeconds(const std::vector<OutageRecord>& outages, std::int64_t from, std::int64_t to)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(outages.size());
    for (const OutageRecord& o : outages) {
        const std::int64_t begin = std::max(o.startedAt, from);
        const std::int64_t end = std::min(o.open ? to : o.endedAt, to);
        if (end > begin)
            spans.emplace_back(begin, end);
    }
    std::sort(spans.begin(), spans.end());
    std::int64_t total = 0;
    std::int64_t reached = from;
    for (const auto& [begin, end] : spans) {
        // Example: spans [10,20) and [15,30) add 10, then only 10 more from 20, because reached is
        // already 20.
        const std::int64_t b = std::max(begin, reached);
        if (end > b)
            total += end - b;
        reached = std::max(reached, end);
    }
    return total;
}
