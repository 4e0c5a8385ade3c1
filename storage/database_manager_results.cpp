// DatabaseManager: recording of one probe result in history, latest state and
// daily roll-up, all in one transaction.
#include "storage/database_manager.h"

#include <algorithm>
#include <optional>

#include "core/logger.h"
#include "storage/busy_wait.h"
#include "storage/outage_writes.h"
#include "storage/statement.h"
#include "storage/transaction.h"

namespace {

constexpr const char* kHistoryInsert =
    "INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, "
    "scanned_at, details, slow, latency_us, maintenance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

// The result written last is the current state, whatever its time: one
// service is never probed twice at once, so results arrive in the order they
// happen, while their wall-clock times can run backwards after an NTP step
// (and a time test would then freeze the state until the clock caught up).
constexpr const char* kLatestUpsert =
    "INSERT INTO latest_scan_results   (hostname, svc_name, protocol, port, status, latency_ms, "
    "scanned_at, details, slow, latency_us, maintenance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(hostname, svc_name) DO UPDATE SET   protocol = excluded.protocol, port = excluded.port, "
    "status = excluded.status,   latency_ms = excluded.latency_ms, scanned_at = excluded.scanned_at, "
    "details = excluded.details, slow = excluded.slow, latency_us = excluded.latency_us, "
    "maintenance = excluded.maintenance;";

// Latency is summed and counted, not averaged, so days with different sample
// counts combine correctly; NULL on either side of min/max means "none yet".
// A result inside a maintenance window counts only as maintenance: total and
// the status counts are what uptime and the statistics are made of.
constexpr const char* kRollupUpsert =
    "INSERT INTO scan_daily   (hostname, svc_name, day, total, available, timeouts, refused, "
    "errors,    lat_min, lat_max, lat_sum, lat_count, last_available_at, last_scanned_at, slow, "
    "lat_min_us, lat_max_us, lat_sum_us, maintenance) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(hostname, svc_name, day) DO UPDATE "
    "SET   total = total + excluded.total,   maintenance = maintenance + excluded.maintenance,   available = available + excluded.available,   timeouts = "
    "timeouts + excluded.timeouts,   refused = refused + excluded.refused,   errors = errors + "
    "excluded.errors,   lat_min = CASE WHEN excluded.lat_min IS NULL THEN lat_min              "
    "    WHEN lat_min IS NULL THEN excluded.lat_min                  ELSE MIN(lat_min, "
    "excluded.lat_min) END,   lat_max = CASE WHEN excluded.lat_max IS NULL THEN lat_max        "
    "          WHEN lat_max IS NULL THEN excluded.lat_max                  ELSE MAX(lat_max, "
    "excluded.lat_max) END,   lat_sum = lat_sum + excluded.lat_sum,   lat_count = lat_count + "
    "excluded.lat_count,   last_available_at = MAX(last_available_at, "
    "excluded.last_available_at),   last_scanned_at = MAX(last_scanned_at, "
    "excluded.last_scanned_at),   slow = slow + excluded.slow,   lat_min_us = CASE WHEN "
    "excluded.lat_min_us IS NULL THEN lat_min_us WHEN lat_min_us IS NULL THEN excluded.lat_min_us "
    "ELSE MIN(lat_min_us, excluded.lat_min_us) END,   lat_max_us = CASE WHEN excluded.lat_max_us IS "
    "NULL THEN lat_max_us WHEN lat_max_us IS NULL THEN excluded.lat_max_us ELSE MAX(lat_max_us, "
    "excluded.lat_max_us) END,   lat_sum_us = lat_sum_us + excluded.lat_sum_us;";

// Only an available result can be slow, whatever the caller set.
int slowFlag(const ScanResult& result)
{
    return result.slow && result.status == ProbeStatus::Available ? 1 : 0;
}

std::int32_t maintenanceFlag(const ScanResult& result)
{
    return result.maintenance ? 1 : 0;
}

void bindResult(Statement& statement, const ScanResult& result)
{
    statement.bind(1, result.hostname);
    statement.bind(2, result.svc_name);
    statement.bind(3, toString(result.protocol));
    statement.bind(4, std::int32_t{result.port});
    statement.bind(5, static_cast<std::int32_t>(result.status));
    statement.bind(6, result.latency_ms);
    statement.bind(7, result.scanned_at);
    statement.bind(8, result.details);
    statement.bind(9, std::int32_t{slowFlag(result)});
    statement.bind(10, result.latencyMicros());
    statement.bind(11, maintenanceFlag(result));
}

void bindRollup(Statement& statement, const ScanResult& result)
{
    const bool counted = !result.maintenance;
    const auto flag = [&](ProbeStatus s) { return std::int32_t{counted && result.status == s ? 1 : 0}; };
    const bool available = counted && result.status == ProbeStatus::Available;
    const bool measured = available && result.latency_ms >= 0;
    const auto latency = measured ? std::optional<std::int64_t>(result.latency_ms) : std::nullopt;
    const auto micros = measured ? std::optional<std::int64_t>(result.latencyMicros()) : std::nullopt;

    statement.bind(1, result.hostname);
    statement.bind(2, result.svc_name);
    statement.bind(3, std::int64_t{result.scanned_at / 86400});
    statement.bind(4, std::int32_t{counted ? 1 : 0});
    statement.bind(5, flag(ProbeStatus::Available));
    statement.bind(6, flag(ProbeStatus::Timeout));
    statement.bind(7, flag(ProbeStatus::Refused));
    statement.bind(8, flag(ProbeStatus::Error));
    statement.bind(9, latency);
    statement.bind(10, latency);
    statement.bind(11, std::int64_t{measured ? result.latency_ms : 0});
    statement.bind(12, std::int32_t{measured ? 1 : 0});
    statement.bind(13, std::int64_t{available ? result.scanned_at : 0});
    statement.bind(14, result.scanned_at);
    statement.bind(15, std::int32_t{counted ? slowFlag(result) : 0});
    statement.bind(16, micros);
    statement.bind(17, micros);
    statement.bind(18, std::int64_t{measured ? result.latencyMicros() : 0});
    statement.bind(19, maintenanceFlag(result));
}

// The three writes of one result and its outage bookkeeping, each prepared on its first use and then
// run for as many results as the transaction holds. Prepared in turn, after
// the writes before it ran: only then has the connection read the current
// schema, so a prepare that cannot work fails as itself.
class ResultWrites {
public:
    explicit ResultWrites(sqlite3* db) : db_(db) {}

    /// Runs the three writes for one result inside the caller's transaction;
    /// nullptr when all completed, else the name of the step that failed.
    const char* write(const ScanResult& result)
    {
        struct Step {
            std::optional<Statement>& statement;
            const char* sql;
            void (*bind)(Statement&, const ScanResult&);
            const char* prepareName;
            const char* stepName;
        };
        const Step steps[] = {
            {history_, kHistoryInsert, bindResult, "history insert prepare", "history insert"},
            {latest_, kLatestUpsert, bindResult, "latest upsert prepare", "latest upsert"},
            {rollup_, kRollupUpsert, bindRollup, "rollup upsert prepare", "rollup upsert"},
        };
        for (const Step& step : steps) {
            if (!step.statement)
                step.statement.emplace(db_, step.sql);
            Statement& statement = *step.statement;
            if (!statement.ok())
                return step.prepareName;
            step.bind(statement, result);
            const bool completed = statement.execute();
            statement.reset();
            if (!completed)
                return step.stepName;
        }
        return outages_.write(result);
    }

private:
    sqlite3* db_;
    std::optional<Statement> history_;
    std::optional<Statement> latest_;
    std::optional<Statement> rollup_;
    OutageWrites outages_{db_};
};

// A failed batch retries each result alone; when the disk is full every
// retry fails the same way, and one line per result would bury the log.
constexpr std::size_t kRetryFailuresLogged = 3;

}  // namespace

bool DatabaseManager::saveScanResult(const ScanResult& result)
{
    // Held from BEGIN to COMMIT or ROLLBACK: a transaction belongs to the
    // connection, so no other statement may slip in between.
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    return saveScanResultLocked(result, true);
}

bool DatabaseManager::saveScanResultLocked(const ScanResult& result, bool logFailure, bool* lockedOut)
{
    if (db_ == nullptr)
        return false;
    Transaction transaction(db_);
    if (!transaction.begin()) {
        if (lockedOut != nullptr)
            *lockedOut = BusyWait::lockedOut(db_);
        if (logFailure)
            gLogger.log(LogLevel::Error, "Save scan result could not begin transaction: %s", errorMessage());
        return false;
    }
    // Logs the failed step; the transaction's destructor then rolls back.
    const auto fail = [&](const char* step) {
        if (lockedOut != nullptr)
            *lockedOut = BusyWait::lockedOut(db_);
        if (logFailure)
            gLogger.log(LogLevel::Error, "Save scan result (%s) failed: %s", step, errorMessage());
        return false;
    };
    ResultWrites writes(db_);
    if (const char* failedStep = writes.write(result))
        return fail(failedStep);
    if (!transaction.commit())
        return fail("commit");
    return true;
}

std::vector<bool> DatabaseManager::saveScanResults(const std::vector<ScanResult>& results)
{
    return saveBatch(results, -1).saved;
}

BatchSave DatabaseManager::saveScanResults(const std::vector<ScanResult>& results, std::chrono::milliseconds wait)
{
    return saveBatch(results, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

BatchSave DatabaseManager::saveBatch(const std::vector<ScanResult>& results, int waitMs)
{
    BatchSave outcome;
    outcome.saved.assign(results.size(), false);
    if (results.empty())
        return outcome;
    {
        ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
        if (db_ == nullptr)
            return outcome;
        if (readOnly_ != ReadOnlyReason::None) {
            // Said once, not for every pass: the start already told why.
            if (!refusedSaveLogged_)
                gLogger.log(LogLevel::Warn, "Results are not saved: the database is open read-only");
            refusedSaveLogged_ = true;
            return outcome;
        }
        const BusyWait wait(db_, waitMs < 0 ? busyTimeoutMs_ : waitMs, busyTimeoutMs_);
        Transaction transaction(db_);
        const char* failedStep = nullptr;
        if (!transaction.begin()) {
            failedStep = "begin";
        } else {
            ResultWrites writes(db_);
            for (const ScanResult& result : results)
                if ((failedStep = writes.write(result)) != nullptr)
                    break;
            if (failedStep == nullptr && !transaction.commit())
                failedStep = "commit";
        }
        if (failedStep == nullptr) {
            outcome.saved.assign(results.size(), true);
            return outcome;
        }
        if (BusyWait::lockedOut(db_)) {
            // Saving each on its own would wait out the lock once per result.
            outcome.busy = true;
            if (waitMs < 0)
                gLogger.log(LogLevel::Error, "Save of %zu scan results (%s) failed: %s; another program holds the lock",
                            results.size(), failedStep, errorMessage());
            return outcome;
        }
        gLogger.log(LogLevel::Error, "Save of %zu scan results (%s) failed: %s; saving each on its own",
                    results.size(), failedStep, errorMessage());
    }  // rolled back; the gate is free between the retries, so the window goes first

    std::size_t failures = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
        const BusyWait wait(db_, waitMs < 0 ? busyTimeoutMs_ : waitMs, busyTimeoutMs_);
        bool lockedOut = false;
        outcome.saved[i] = saveScanResultLocked(results[i], failures < kRetryFailuresLogged, &lockedOut);
        failures += outcome.saved[i] ? 0 : 1;
        if (lockedOut) {
            // Another program took the lock meanwhile: the rest would each wait for it.
            outcome.busy = true;
            failures += results.size() - i - 1;
            break;
        }
    }
    if (failures > kRetryFailuresLogged)
        gLogger.log(LogLevel::Error, "Save scan results: %zu of %zu results could not be saved", failures,
                    results.size());
    return outcome;
}

bool DatabaseManager::lockedElsewhere()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    const BusyWait noWait(db_, 0, busyTimeoutMs_);
    Transaction probe(db_);  // rolled back at once: nothing is written
    return !probe.begin() && BusyWait::lockedOut(db_);
}
