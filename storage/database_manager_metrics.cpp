// DatabaseManager: the figures the metrics endpoint starts its counters from.
#include "storage/database_manager.h"

#include "core/logger.h"
#include "storage/statement.h"

namespace {

// Sums every day of the roll-up for each host and service. A result inside a maintenance window
// adds nothing to these four sums, because the roll-up write sets their flags only for counted
// results.
constexpr const char* kOutcomeTotals =
    "SELECT hostname, svc_name, SUM(available), SUM(timeouts), SUM(refused), SUM(errors) FROM scan_daily "
    "GROUP BY hostname, svc_name ORDER BY hostname, svc_name;";

}  // namespace

std::vector<OutcomeTotals> DatabaseManager::loadOutcomeTotals()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<OutcomeTotals> totals;
    // With no open database the caller gets an empty list, the same as from a database with no
    // rows.
    if (db_ == nullptr)
        return totals;
    Statement query(db_, kOutcomeTotals);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load outcome totals prepare statement failed: %s", errorMessage());
        return totals;
    }
    while (query.step()) {
        OutcomeTotals row;
        row.hostname = query.columnText(0);
        row.svcName = query.columnText(1);
        row.available = query.columnInt64(2);
        row.timeouts = query.columnInt64(3);
        row.refused = query.columnInt64(4);
        row.errors = query.columnInt64(5);
        totals.push_back(std::move(row));
    }
    return totals;
}
