/*
 * Groups the outages by host and sums up each one: how many outages it had, the union of its
 * seconds within [from, to) from outageUnionSeconds, its longest outage and whether any is still
 * open.
 */
#include "storage/outage_downtime.h"

#include <algorithm>
#include <map>

std::vector<HostDowntime> hostDowntimes(const std::vector<OutageRecord>& outages, std::int64_t from, std::int64_t to)
{
    std::map<std::string, std::vector<OutageRecord>> byHost;
    for (const OutageRecord& o : outages)
        byHost[o.hostname].push_back(o);
    std::vector<HostDowntime> out;
    out.reserve(byHost.size());
    for (const auto& [host, own] : byHost) {
        HostDowntime h;
        h.hostname = host;
        h.outages = static_cast<std::int64_t>(own.size());
        h.seconds = outageUnionSeconds(own, from, to);
        for (const OutageRecord& o : own) {
            h.longestSeconds = std::max(h.longestSeconds, o.seconds);
            h.open = h.open || o.open;
        }
        out.push_back(std::move(h));
    }
    // A stable sort keeps the map's host-name order among ties, so two hosts with 60 seconds each
    // stay in alphabetical order.
    std::stable_sort(out.begin(), out.end(),
                     [](const HostDowntime& a, const HostDowntime& b) { return a.seconds > b.seconds; });
    return out;
}
