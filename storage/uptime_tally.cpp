#include "storage/uptime_tally.h"

#include <limits>

#include "storage/database_manager.h"

namespace {

constexpr std::int64_t kDay = 86400;

void add(std::vector<HostCounts>& into, const std::vector<HostCounts>& part, int sign)
{
    for (std::size_t i = 0; i < into.size() && i < part.size(); ++i) {
        if (sign > 0)
            into[i] += part[i];
        else
            into[i] -= part[i];
    }
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

std::vector<double> UptimeTally::uptimes(DatabaseManager& database,
                                         const std::vector<std::string>& hosts, std::int64_t since,
                                         std::int64_t now)
{
    if (hosts != hosts_) {
        hosts_ = hosts;
        days_ = Span{};
        part_ = Span{};
    }
    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
    // The window: part of a day [since, firstDay), then whole days from firstDay.
    std::int64_t firstDay = std::numeric_limits<std::int64_t>::min();
    bool partial = false;
    if (since > 0) {
        firstDay = since / kDay;
        partial = since != firstDay * kDay;
        if (partial)
            ++firstDay;
    }
    // Days that ended long enough ago cannot gain results any more.
    const std::int64_t lastSettled = floorDiv(now - kSettleSeconds, kDay) - 1;

    std::vector<HostCounts> total(hosts.size());
    if (firstDay <= lastSettled) {
        settledDays(database, firstDay, lastSettled);
        add(total, days_.counts, 1);
    }
    const std::int64_t freshFirst =
        firstDay <= lastSettled ? lastSettled + 1 : firstDay;
    add(total, database.loadHostDayCounts(hosts, freshFirst, kFar), 1);
    if (partial) {
        const std::int64_t end = firstDay * kDay;
        if (end <= now - kSettleSeconds) {
            settledPart(database, since, end);
            add(total, part_.counts, 1);
        } else {
            add(total, database.loadHostSpanCounts(hosts, since, end), 1);
        }
    }
    std::vector<double> out;
    out.reserve(total.size());
    for (const HostCounts& c : total)
        out.push_back(c.uptime());
    return out;
}

void UptimeTally::settledDays(DatabaseManager& database, std::int64_t firstDay,
                              std::int64_t lastDay)
{
    // The kept days move forward: drop the ones the window left, add the
    // ones that settled since. Anything else is read afresh.
    if (days_.valid && days_.from <= firstDay && firstDay <= days_.to + 1 && days_.to <= lastDay) {
        if (firstDay > days_.from)
            add(days_.counts, database.loadHostDayCounts(hosts_, days_.from, firstDay - 1), -1);
        if (lastDay > days_.to)
            add(days_.counts, database.loadHostDayCounts(hosts_, days_.to + 1, lastDay), 1);
    } else {
        days_.counts = database.loadHostDayCounts(hosts_, firstDay, lastDay);
    }
    days_.valid = true;
    days_.from = firstDay;
    days_.to = lastDay;
}

void UptimeTally::settledPart(DatabaseManager& database, std::int64_t since, std::int64_t end)
{
    if (part_.valid && part_.to == end && part_.from <= since) {
        // Only the results the start has passed go.
        if (since > part_.from)
            add(part_.counts, database.loadHostSpanCounts(hosts_, part_.from, since), -1);
    } else {
        // Whichever part of the day is shorter is read: the rest of the day
        // after since, or the whole day less what came before since.
        const std::int64_t dayStart = end - kDay;
        if (since - dayStart < end - since) {
            part_.counts = database.loadHostDayCounts(hosts_, dayStart / kDay, dayStart / kDay);
            add(part_.counts, database.loadHostSpanCounts(hosts_, dayStart, since), -1);
        } else {
            part_.counts = database.loadHostSpanCounts(hosts_, since, end);
        }
    }
    part_.valid = true;
    part_.from = since;
    part_.to = end;
}
