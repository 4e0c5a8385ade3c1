// DatabaseManager: what the reports read beside the statistics.
#include "storage/database_manager.h"

#include "core/logger.h"
#include "storage/report_sql.h"
#include "storage/statement.h"

// Hands each result in the range to visit rather than building a list. It returns false when the
// prepare fails, or when stepping stops on an error instead of at the end of the rows. The rows
// visit has already seen stay seen, so a false result means the figures built from them are
// incomplete.
bool DatabaseManager::visitResults(const std::string& hostname, const std::string& svcName, std::int64_t from,
                                   std::int64_t to, const std::function<void(const ResultSample&)>& visit)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    Statement query(db_, report_sql::kResults);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load results for a report prepare statement failed: %s", errorMessage());
        return false;
    }
    query.bind(1, hostname);
    query.bind(2, svcName);
    query.bind(3, from);
    query.bind(4, to);
    while (query.step())
        visit(ResultSample{query.columnInt64(0), static_cast<ProbeStatus>(query.columnInt(1)), query.columnInt64(2)});
    if (!query.done()) {
        gLogger.log(LogLevel::Error, "Load results for a report failed: %s", errorMessage());
        return false;
    }
    return true;
}

// Nothing comes back when there is no database, the prepare fails or no row matches. A failed
// prepare is not logged here.
std::optional<ProbeStatus> DatabaseManager::statusBefore(const std::string& hostname, const std::string& svcName,
                                                         std::int64_t at)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return std::nullopt;
    Statement query(db_, report_sql::kStatusBefore);
    if (!query.ok())
        return std::nullopt;
    query.bind(1, hostname);
    query.bind(2, svcName);
    query.bind(3, at);
    if (!query.step())
        return std::nullopt;
    return static_cast<ProbeStatus>(query.columnInt(0));
}

std::int64_t DatabaseManager::oldestResultTime()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return 0;
    Statement query(db_, report_sql::kOldestResult);
    // A missing database, a failed prepare, no row and a NULL value all give 0. Callers cannot
    // tell these cases apart from the value.
    return query.ok() && query.step() && !query.columnIsNull(0) ? query.columnInt64(0) : 0;
}
