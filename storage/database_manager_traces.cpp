// DatabaseManager: path traces and their hops.
#include <sqlite3.h>

#include "core/logger.h"
#include "storage/database_manager.h"
#include "storage/statement.h"
#include "storage/transaction.h"

namespace {

// Only for a host that is a stored target: the checker traces hosts given on
// its command line, and a host may be deleted while its trace runs.
constexpr const char* kInsertTrace =
    "INSERT INTO path_traces (hostname, reason, started_at, destination, method, reached, last_hop, "
    "last_address, probes, duration_us, error) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11 "
    "WHERE EXISTS (SELECT 1 FROM targets WHERE hostname = ?1);";
// Hop rows point at their trace through trace_id, which saveTrace fills with the rowid of the
// trace row it has just inserted.
constexpr const char* kInsertHop =
    "INSERT INTO path_trace_hops (trace_id, ttl, address, sent, received, min_us, avg_us, max_us, icmp_type, "
    "icmp_code, destination) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// There is deliberately no ordering or terminator here: loadLatestTrace appends an optional reason
// filter and then the ordering, and the column order matches the indices it reads back.
constexpr const char* kTraceColumns =
    "SELECT id, hostname, reason, started_at, destination, method, reached, last_hop, last_address, probes, "
    "duration_us, error FROM path_traces WHERE hostname = ?";
// Ordering by ttl makes the rebuilt hop list come back in TTL order whatever order the hops were
// inserted in.
constexpr const char* kHops =
    "SELECT ttl, address, sent, received, min_us, avg_us, max_us, icmp_type, icmp_code, destination "
    "FROM path_trace_hops WHERE trace_id = ? ORDER BY ttl;";

// Turns a stored method name back into a method; Auto is not among the candidates, so any name
// that does not match one of the three, stored Auto included, gives Auto.
TraceMethod methodFromName(const std::string& name)
{
    for (const TraceMethod method : {TraceMethod::IcmpDatagram, TraceMethod::IcmpRaw, TraceMethod::Udp})
        if (name == traceMethodName(method))
            return method;
    return TraceMethod::Auto;
}

}  // namespace

// Returns the new trace id, or -1 when the database is closed or read-only, a statement fails, or
// the host is not a stored target. Commit is reached only after the trace row and every hop have
// been inserted.
std::int64_t DatabaseManager::saveTrace(const StoredTrace& stored)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    if (db_ == nullptr || readOnly_ != ReadOnlyReason::None)
        return -1;
    Transaction transaction(db_);
    if (!transaction.begin())
        return -1;
    const TraceResult& t = stored.trace;
    Statement insert(db_, kInsertTrace);
    if (!insert.ok())
        return -1;
    insert.bind(1, stored.hostname);
    insert.bind(2, traceReasonName(stored.reason));
    insert.bind(3, stored.startedAt);
    insert.bind(4, t.destination);
    insert.bind(5, traceMethodName(t.method));
    // Brace initialisation turns the bool into 1 or 0, and loadLatestTrace reads it back as
    // nonzero.
    insert.bind(6, std::int32_t{t.reached});
    insert.bind(7, std::int32_t{t.lastRespondingTtl});
    insert.bind(8, t.lastRespondingAddress);
    insert.bind(9, std::int32_t{t.probes});
    // The count is stored as a bare integer that loadLatestTrace reads back as microseconds.
    insert.bind(10, static_cast<std::int64_t>(t.duration.count()));
    insert.bind(11, t.error);
    if (!insert.execute()) {
        gLogger.log(LogLevel::Warn, "Path trace of %s not saved: %s", stored.hostname.c_str(), errorMessage());
        return -1;
    }
    if (sqlite3_changes(db_) == 0)
        return -1;  // not a stored target: nothing to keep
    // The rowid is read straight after the trace insert on the connection held through the gate,
    // before any hop insert could change the last rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    Statement hop(db_, kInsertHop);
    if (!hop.ok())
        return -1;
    for (const TraceHop& h : t.hops) {
        // The single prepared hop statement is reset before it is rebound, so it can run once per
        // hop; a failing hop aborts before commit.
        hop.reset();
        hop.bind(1, id);
        hop.bind(2, std::int32_t{h.ttl});
        hop.bind(3, h.address);
        hop.bind(4, std::int32_t{h.sent});
        hop.bind(5, std::int32_t{h.received});
        hop.bind(6, h.minUs);
        hop.bind(7, h.avgUs);
        hop.bind(8, h.maxUs);
        hop.bind(9, std::int32_t{h.icmpType});
        hop.bind(10, std::int32_t{h.icmpCode});
        hop.bind(11, std::int32_t{h.destination});
        if (!hop.execute())
            return -1;
    }
    if (!transaction.commit())
        return -1;
    return id;
}

// Finds the newest trace of a host by started_at, with the higher id winning a tie, and can keep
// only traces of one reason. Returns nullopt when the database is closed, the query cannot be
// prepared or no row matches.
std::optional<StoredTrace> DatabaseManager::loadLatestTrace(const std::string& hostname,
                                                            std::optional<TraceReason> reason)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return std::nullopt;
    // With a reason the query ends "WHERE hostname = ? AND reason = ? ORDER BY started_at DESC, id
    // DESC LIMIT 1;", and the reason is then bound as the second parameter.
    const std::string sql = std::string(kTraceColumns) + (reason ? " AND reason = ?" : "") +
                            " ORDER BY started_at DESC, id DESC LIMIT 1;";
    Statement query(db_, sql);
    if (!query.ok())
        return std::nullopt;
    query.bind(1, hostname);
    if (reason)
        query.bind(2, traceReasonName(*reason));
    if (!query.step())
        return std::nullopt;
    StoredTrace out;
    out.id = query.columnInt64(0);
    out.hostname = query.columnText(1);
    // A reason name that is not recognised falls back to OnDemand rather than failing the load.
    out.reason = traceReasonFromName(query.columnText(2)).value_or(TraceReason::OnDemand);
    out.startedAt = query.columnInt64(3);
    TraceResult& t = out.trace;
    // The host is not stored in its own column; it is copied from the row's hostname.
    t.host = out.hostname;
    t.destination = query.columnText(4);
    t.method = methodFromName(query.columnText(5));
    t.reached = query.columnInt(6) != 0;
    t.lastRespondingTtl = query.columnInt(7);
    t.lastRespondingAddress = query.columnText(8);
    t.probes = query.columnInt(9);
    t.duration = std::chrono::microseconds(query.columnInt64(10));
    t.error = query.columnText(11);
    Statement hops(db_, kHops);
    // If the hop query cannot be prepared, the trace is still returned, but with no hops.
    if (!hops.ok())
        return out;
    hops.bind(1, out.id);
    while (hops.step()) {
        TraceHop h;
        h.ttl = hops.columnInt(0);
        h.address = hops.columnText(1);
        h.sent = hops.columnInt(2);
        h.received = hops.columnInt(3);
        h.minUs = hops.columnInt64(4);
        h.avgUs = hops.columnInt64(5);
        h.maxUs = hops.columnInt64(6);
        h.icmpType = hops.columnInt(7);
        h.icmpCode = hops.columnInt(8);
        h.destination = hops.columnInt(9) != 0;
        t.hops.push_back(std::move(h));
    }
    return out;
}

// Deletes traces whose start lies strictly before cutoff and returns how many trace rows went, or
// -1 when the database is closed or read-only or the delete fails.
int DatabaseManager::pruneTraces(std::int64_t cutoff)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    if (db_ == nullptr || readOnly_ != ReadOnlyReason::None)
        return -1;
    Statement prune(db_, "DELETE FROM path_traces WHERE started_at < ?;");
    if (!prune.ok())
        return -1;
    prune.bind(1, cutoff);
    if (!prune.execute())
        return -1;
    return sqlite3_changes(db_);
}
