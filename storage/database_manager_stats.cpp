// DatabaseManager: statistics read from the recorded results. Windowed figures
// come from the history; all-time figures from the daily roll-up, so they cost
// one row per service per day.
#include "storage/database_manager.h"

#include <optional>
#include <stdexcept>

#include "core/logger.h"
#include "storage/statement.h"
#include "storage/statistics_sql.h"

using namespace statistics_sql;

namespace {

std::int64_t int64OrDefault(const Statement& row, int column, std::int64_t fallback)
{
    return row.columnIsNull(column) ? fallback : row.columnInt64(column);
}

// Reads the seven columns that both result queries share; nothing when the
// stored protocol text is not one of the five names.
std::optional<ScanResult> readResult(const Statement& row)
{
    ScanResult result;
    try {
        result.protocol = protocolFromString(row.columnText(2));
    } catch (const std::invalid_argument& e) {
        gLogger.log(LogLevel::Error, "Skipping a stored scan result: %s", e.what());
        return std::nullopt;
    }
    result.hostname = row.columnText(0);
    result.svc_name = row.columnText(1);
    result.port = static_cast<std::uint16_t>(row.columnInt(3));
    result.status = static_cast<ProbeStatus>(row.columnInt(4));
    result.latency_ms = row.columnInt64(5);
    result.scanned_at = row.columnInt64(6);
    return result;
}

}  // namespace

double DatabaseManager::loadHostUptime(const std::string& hostname, std::int64_t since)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return -1.0;
    Statement query(db_, since <= 0 ? kUptimeAllTime : kUptimeWindow);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load host uptime prepare statement failed: %s",
                    errorMessage());
        return -1.0;
    }
    query.bind(1, hostname);
    if (since > 0)
        query.bind(2, since);
    if (!query.step())
        return -1.0;
    const std::int32_t total = query.columnInt(0);
    const std::int32_t available = query.columnInt(1);
    return total <= 0 ? -1.0 : available * 100.0 / total;
}

namespace {

// Result count and available count of one host.
struct Counts {
    std::int64_t total = 0;
    std::int64_t available = 0;
};

Counts runCounts(Statement& query)
{
    Counts counts;
    if (query.step()) {
        counts.total = query.columnInt64(0);
        counts.available = query.columnInt64(1);
    }
    query.reset();
    return counts;
}

}  // namespace

std::vector<double> DatabaseManager::loadHostUptimes(const std::vector<std::string>& hostnames,
                                                     std::int64_t since)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<double> uptimes(hostnames.size(), -1.0);
    if (db_ == nullptr)
        return uptimes;
    constexpr std::int64_t kDay = 86400;
    // A window that starts within a day takes that day's partial results from
    // the history. Whichever part of the day is shorter is read: the results
    // after the start are added to the following whole days, or those before
    // it are taken off the whole days from its own day on. The roll-up counts
    // exactly the results of its day, so both give loadHostUptime's figures.
    const std::int64_t day = since > 0 ? since / kDay : 0;
    const std::int64_t dayStart = day * kDay;
    const bool partial = since > 0 && since != dayStart;
    const bool subtract = partial && since - dayStart <= dayStart + kDay - since;
    Statement days(db_, since > 0 ? kUptimeDaysFrom : kUptimeAllTime);
    Statement span(db_, kUptimeSpan);
    if (!days.ok() || !span.ok()) {
        gLogger.log(LogLevel::Error, "Load host uptime prepare statement failed: %s",
                    errorMessage());
        return uptimes;
    }
    for (std::size_t i = 0; i < hostnames.size(); ++i) {
        days.bind(1, hostnames[i]);
        if (since > 0)
            days.bind(2, partial && !subtract ? day + 1 : day);
        Counts counts = runCounts(days);
        if (partial) {
            span.bind(1, hostnames[i]);
            span.bind(2, subtract ? dayStart : since);
            span.bind(3, subtract ? since : dayStart + kDay);
            const Counts part = runCounts(span);
            const int sign = subtract ? -1 : 1;
            counts.total += sign * part.total;
            counts.available += sign * part.available;
        }
        if (counts.total > 0)
            uptimes[i] = counts.available * 100.0 / counts.total;
    }
    return uptimes;
}

ServiceStats DatabaseManager::loadServiceStats(const std::string& hostname,
                                               const std::string& svcName, std::int64_t since)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    ServiceStats stats;
    stats.svcName = svcName;
    if (db_ == nullptr)
        return stats;
    {
        Statement query(db_, since <= 0 ? kStatsAllTime : kStatsWindow);
        if (!query.ok()) {
            gLogger.log(LogLevel::Error, "Load service stats prepare statement failed: %s",
                        errorMessage());
            return stats;
        }
        query.bind(1, hostname);
        query.bind(2, svcName);
        if (since > 0)
            query.bind(3, since);
        if (query.step()) {
            stats.total = query.columnInt(0);
            stats.available = query.columnInt(1);
            stats.timeouts = query.columnInt(2);
            stats.refused = query.columnInt(3);
            stats.errors = query.columnInt(4);
            stats.latMin = int64OrDefault(query, 5, -1);
            stats.latAvg = int64OrDefault(query, 6, -1);
            stats.latMax = int64OrDefault(query, 7, -1);
            stats.lastAvailableAt = int64OrDefault(query, 8, 0);
            stats.lastScannedAt = int64OrDefault(query, 9, 0);
            stats.hasData = stats.total > 0;
        }
    }
    if (stats.hasData) {
        Statement query(db_, kCurrentStatus);
        if (query.ok()) {
            query.bind(1, hostname);
            query.bind(2, svcName);
            if (query.step())
                stats.currentStatus = static_cast<ProbeStatus>(query.columnInt(0));
        }
    }
    return stats;
}

std::vector<ScanResult> DatabaseManager::loadRecentScanResults(const std::string& hostname,
                                                               const std::string& svcName,
                                                               std::int32_t limit)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<ScanResult> results;
    if (db_ == nullptr)
        return results;
    Statement query(db_, kRecentResults);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load recent scan results prepare statement failed: %s",
                    errorMessage());
        return results;
    }
    query.bind(1, hostname);
    query.bind(2, svcName);
    query.bind(3, limit);
    while (query.step())
        if (auto result = readResult(query))
            results.push_back(std::move(*result));
    return results;
}

std::vector<ScanResult> DatabaseManager::loadLatestScanResults()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    std::vector<ScanResult> results;
    if (db_ == nullptr)
        return results;
    Statement query(db_, kLatestResults);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load latest scan results prepare statement failed: %s",
                    errorMessage());
        return results;
    }
    while (query.step()) {
        if (auto result = readResult(query)) {
            result->details = query.columnText(7);
            results.push_back(std::move(*result));
        }
    }
    return results;
}
