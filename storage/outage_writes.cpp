#include "storage/outage_writes.h"

#include <sqlite3.h>

namespace {

// An end never lies before the start, should the wall clock have stepped back.
constexpr const char* kClose =
    "UPDATE outages SET ended_at = MAX(started_at, ?) WHERE hostname = ? AND svc_name = ? AND ended_at IS NULL;";

// The severity order of outageSeverity(): timeout, error, refused.
constexpr const char* kExtend =
    "UPDATE outages SET results = results + 1, worst_status = CASE WHEN "
    "(CASE ?1 WHEN 1 THEN 3 WHEN 3 THEN 2 WHEN 2 THEN 1 ELSE 0 END) > "
    "(CASE worst_status WHEN 1 THEN 3 WHEN 3 THEN 2 WHEN 2 THEN 1 ELSE 0 END) THEN ?1 ELSE worst_status END "
    "WHERE hostname = ?2 AND svc_name = ?3 AND ended_at IS NULL;";

// Only for a host that is a target: the outage goes with it, and a result
// of a target deleted meanwhile must not fail its whole batch.
constexpr const char* kOpen =
    "INSERT INTO outages (hostname, svc_name, started_at, worst_status, results, detail) "
    "SELECT ?1, ?2, ?3, ?4, 1, ?5 WHERE EXISTS (SELECT 1 FROM targets WHERE hostname = ?1);";

}  // namespace

Statement& OutageWrites::prepared(std::optional<Statement>& statement, const char* sql)
{
    if (!statement)
        statement.emplace(db_, sql);
    return *statement;
}

bool OutageWrites::run(Statement& statement)
{
    // Reset at once: a statement left stepped would, when finalized, wipe the
    // error of a later failed write before the caller could log it.
    const bool completed = statement.execute();
    statement.reset();
    return completed;
}

const char* OutageWrites::write(const ScanResult& result)
{
    if (result.status == ProbeStatus::Available) {
        Statement& close = prepared(close_, kClose);
        if (!close.ok())
            return "outage close prepare";
        close.bind(1, result.scanned_at);
        close.bind(2, result.hostname);
        close.bind(3, result.svc_name);
        return run(close) ? nullptr : "outage close";
    }
    Statement& extend = prepared(extend_, kExtend);
    if (!extend.ok())
        return "outage update prepare";
    extend.bind(1, static_cast<std::int32_t>(result.status));
    extend.bind(2, result.hostname);
    extend.bind(3, result.svc_name);
    if (!run(extend))
        return "outage update";
    if (sqlite3_changes(db_) > 0 || result.maintenance)
        return nullptr;
    Statement& open = prepared(open_, kOpen);
    if (!open.ok())
        return "outage start prepare";
    open.bind(1, result.hostname);
    open.bind(2, result.svc_name);
    open.bind(3, result.scanned_at);
    open.bind(4, static_cast<std::int32_t>(result.status));
    open.bind(5, result.details);
    return run(open) ? nullptr : "outage start";
}
