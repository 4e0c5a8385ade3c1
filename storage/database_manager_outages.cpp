// DatabaseManager: the outages recorded beside the results, read for a range
// of time, for all hosts, one host or the hosts of one group.
#include "storage/database_manager.h"

#include "core/logger.h"
#include "storage/statement.h"

namespace {

// ?1 from, ?2 to, ?3 the host or the group when one is asked for. The
// seconds of each outage are clipped to the range; open ones run to its end.
constexpr const char* kSeconds =
    "MAX(0, MIN(COALESCE(o.ended_at, ?2), ?2) - MAX(o.started_at, ?1))";
// An outage overlaps the range when it starts before ?2 and is either still open or ended at or
// after ?1. One that ends exactly at ?1 is listed, but its clipped seconds come to 0: MIN(from,
// to) - MAX(started, from) = from - from.
constexpr const char* kOverlaps = " WHERE o.started_at < ?2 AND (o.ended_at IS NULL OR o.ended_at >= ?1)";

// Chooses the FROM and WHERE tail. A host name wins over a group when both are set, and bindFilter
// must bind ?3 by the same rule.
std::string filterSql(const OutageFilter& filter)
{
    if (!filter.hostname.empty())
        return std::string(" FROM outages o") + kOverlaps + " AND o.hostname = ?3";
    if (filter.group)
        return std::string(" FROM outages o JOIN targets t ON t.hostname = o.hostname") + kOverlaps +
               " AND t.group_name = ?3";
    return std::string(" FROM outages o") + kOverlaps;
}

// Mirrors filterSql: ?3 is bound only when filterSql put it into the text, with the host name
// before the group.
void bindFilter(Statement& query, const OutageFilter& filter)
{
    query.bind(1, filter.from);
    query.bind(2, filter.to);
    if (!filter.hostname.empty())
        query.bind(3, filter.hostname);
    else if (filter.group)
        query.bind(3, *filter.group);
}

}  // namespace

std::vector<OutageRecord> DatabaseManager::loadOutages(const OutageFilter& filter, std::int64_t limit)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<OutageRecord> out;
    if (db_ == nullptr)
        return out;
    // Open outages sort first because the IS NULL test gives 1 for them. Then comes the newest
    // start, and the id keeps equal starts in a fixed order.
    std::string sql = std::string("SELECT o.id, o.hostname, o.svc_name, o.started_at, o.ended_at, o.worst_status, "
                                  "o.results, o.detail, ") +
                      kSeconds + filterSql(filter) +
                      " ORDER BY o.ended_at IS NULL DESC, o.started_at DESC, o.id DESC";
    // A limit of 0 or below gives every matching outage.
    if (limit > 0)
        sql += " LIMIT " + std::to_string(limit);
    Statement query(db_, sql);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load outages prepare statement failed: %s", errorMessage());
        return out;
    }
    bindFilter(query, filter);
    while (query.step()) {
        OutageRecord o;
        o.id = query.columnInt64(0);
        o.hostname = query.columnText(1);
        o.svcName = query.columnText(2);
        o.startedAt = query.columnInt64(3);
        // An open outage has a NULL end. endedAt then reads 0 and the open flag carries the state,
        // so check open before using endedAt.
        o.open = query.columnIsNull(4);
        o.endedAt = o.open ? 0 : query.columnInt64(4);
        o.worst = static_cast<ProbeStatus>(query.columnInt(5));
        o.results = query.columnInt64(6);
        o.detail = query.columnText(7);
        // Seconds clipped to the filter's range. For example, with from 100, to 200 and an open
        // outage started at 150: MIN(200, 200) - MAX(150, 100) = 50.
        o.seconds = query.columnInt64(8);
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<OutageTotals> DatabaseManager::loadOutageTotals(const OutageFilter& filter)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<OutageTotals> out;
    if (db_ == nullptr)
        return out;
    // For each host and service this gives the number of overlapping outages, their clipped
    // seconds summed, the longest clipped span, and 1 when any of them is still open.
    const std::string sql = std::string("SELECT o.hostname, o.svc_name, COUNT(*), SUM(") + kSeconds + "), MAX(" +
                            kSeconds + "), MAX(o.ended_at IS NULL)" + filterSql(filter) +
                            " GROUP BY o.hostname, o.svc_name ORDER BY o.hostname, o.svc_name";
    Statement query(db_, sql);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load outage totals prepare statement failed: %s", errorMessage());
        return out;
    }
    bindFilter(query, filter);
    while (query.step()) {
        OutageTotals t;
        t.hostname = query.columnText(0);
        t.svcName = query.columnText(1);
        t.count = query.columnInt64(2);
        t.seconds = query.columnInt64(3);
        t.longestSeconds = query.columnInt64(4);
        t.open = query.columnInt(5) != 0;
        out.push_back(std::move(t));
    }
    return out;
}
