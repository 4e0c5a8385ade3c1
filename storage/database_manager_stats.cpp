// DatabaseManager: statistics read from the recorded results. Windowed figures
// come from the history; all-time figures from the daily roll-up, so they cost
// one row per service per day.
#include "storage/database_manager.h"

#include <limits>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "core/logger.h"
#include "storage/statement.h"
#include "storage/statistics_sql.h"

using namespace statistics_sql;

namespace {

// Lets a NULL column read as a chosen fallback, so "no value" stays distinct from a real 0.
std::int64_t int64OrDefault(const Statement& row, int column, std::int64_t fallback)
{
    return row.columnIsNull(column) ? fallback : row.columnInt64(column);
}

// Reads the nine columns that both result queries share; nothing when the
// stored protocol text is not one of the five names.
std::optional<ScanResult> readResult(const Statement& row)
{
    // The protocol is parsed before any other field is filled, so a row with unknown protocol text
    // is dropped without further work.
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
    // The same rule as the write path: a stored slow flag counts only on an Available result.
    result.slow = result.status == ProbeStatus::Available && row.columnInt(7) != 0;
    // -1 in rows from before microseconds were kept: latencyMicros() then
    // falls back to the milliseconds.
    result.latency_us = row.columnInt64(8);
    return result;
}

}  // namespace

double DatabaseManager::loadHostUptime(const std::string& hostname, std::int64_t since)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return -1.0;
    // since <= 0 means all time. Only the windowed query takes ?2, which is why the bind below
    // depends on the same test.
    Statement query(db_, since <= 0 ? kUptimeAllTime : kUptimeWindow);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load host uptime prepare statement failed: %s",
                    errorMessage());
        return -1.0;
    }
    query.bind(1, hostname);
    if (since > 0)
        query.bind(2, since);
    // No row gives -1, the same value as no database, a failed prepare or a zero total.
    if (!query.step())
        return -1.0;
    // 64-bit: summed over a long history the counts pass 2^31.
    const std::int64_t total = query.columnInt64(0);
    const std::int64_t available = query.columnInt64(1);
    // The percentage of available results. For example, a total of 200 with 150 available gives
    // 75.0. A total of 0 or below gives -1 rather than a division by zero.
    return total <= 0 ? -1.0 : static_cast<double>(available) * 100.0 / static_cast<double>(total);
}

// Runs one counting query for many hosts. sql must take ?1 as a JSON array of host names and ?2
// and ?3 as the range. Its rows must carry the host's index into that array, then the total, then
// the available count.
std::vector<HostCounts> DatabaseManager::countPerHost(const char* sql,
                                                     const std::vector<std::string>& hostnames,
                                                     std::int64_t a, std::int64_t b)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    // One default-constructed entry per host, in input order. Hosts without rows, and every early
    // return, still give a vector aligned with hostnames.
    std::vector<HostCounts> counts(hostnames.size());
    if (db_ == nullptr || hostnames.empty())
        return counts;
    // One statement for all hosts: the host names go in as one JSON array,
    // which costs far less than a statement run per host.
    Statement query(db_, sql);
    if (!query.ok()) {
        gLogger.log(LogLevel::Error, "Load host uptime prepare statement failed: %s",
                    errorMessage());
        return counts;
    }
    // A compact dump. Invalid UTF-8 in a name is replaced instead of throwing, so one bad name
    // cannot stop the query for all hosts.
    query.bind(1, nlohmann::json(hostnames).dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace));
    query.bind(2, a);
    query.bind(3, b);
    while (query.step()) {
        const std::int64_t index = query.columnInt64(0);
        // An index outside the array is ignored rather than written out of bounds.
        if (index >= 0 && static_cast<std::size_t>(index) < counts.size()) {
            counts[static_cast<std::size_t>(index)].total = query.columnInt64(1);
            counts[static_cast<std::size_t>(index)].available = query.columnInt64(2);
        }
    }
    return counts;
}

std::vector<HostCounts> DatabaseManager::loadHostDayCounts(const std::vector<std::string>& hostnames,
                                                           std::int64_t firstDay,
                                                           std::int64_t lastDay)
{
    return countPerHost(kUptimeDays, hostnames, firstDay, lastDay);
}

std::vector<HostCounts> DatabaseManager::loadHostSpanCounts(
    const std::vector<std::string>& hostnames, std::int64_t from, std::int64_t to)
{
    return countPerHost(kUptimeSpan, hostnames, from, to);
}

std::vector<double> DatabaseManager::loadHostUptimes(const std::vector<std::string>& hostnames,
                                                     std::int64_t since)
{
    constexpr std::int64_t kDay = 86400;
    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
    std::vector<HostCounts> counts;
    if (since <= 0) {
        // All time: every roll-up day from the lowest to the highest int64, with no history part.
        counts = loadHostDayCounts(hostnames, std::numeric_limits<std::int64_t>::min(), kFar);
    } else {
        // A window that starts within a day takes that day's part from the
        // history: the results after the start are added to the following
        // whole days, or, when that part is the longer one, those before the
        // start are taken off the whole days from its own day on. The roll-up
        // counts exactly the results of its day, so both give
        // loadHostUptime's figures.
        const std::int64_t day = since / kDay;
        const std::int64_t dayStart = day * kDay;
        const bool partial = since != dayStart;
        // Subtract when since lies in the first half of its day; at exactly midday subtraction is
        // chosen. Example: since = dayStart + 20000 gives 20000 <= 66400, so the counts are whole
        // days from this day minus the results in [dayStart, since). Example: since = dayStart +
        // 60000 gives 60000 > 26400, so the counts are whole days from day + 1 plus the results in
        // [since, dayStart + 86400).
        const bool subtract = partial && since - dayStart <= dayStart + kDay - since;
        // The day counts start at the partial day itself when subtracting and at the next day when
        // adding, so the history part is never counted twice.
        counts = loadHostDayCounts(hostnames, partial && !subtract ? day + 1 : day, kFar);
        if (partial) {
            const auto part = subtract ? loadHostSpanCounts(hostnames, dayStart, since)
                                       : loadHostSpanCounts(hostnames, since, dayStart + kDay);
            // part has the same length and host order as counts, since both come from countPerHost
            // with the same list.
            for (std::size_t i = 0; i < counts.size(); ++i) {
                if (subtract)
                    counts[i] -= part[i];
                else
                    counts[i] += part[i];
            }
        }
    }
    std::vector<double> uptimes;
    uptimes.reserve(counts.size());
    for (const HostCounts& c : counts)
        uptimes.push_back(c.uptime());
    return uptimes;
}

ServiceStats DatabaseManager::loadServiceStats(const std::string& hostname,
                                               const std::string& svcName, std::int64_t since)
{
    // A positive since becomes a window open to the largest int64. since <= 0 reads the all-time
    // query, which binds no range.
    if (since > 0)
        return loadServiceStatsBetween(hostname, svcName, since, std::numeric_limits<std::int64_t>::max());
    return loadServiceStatsWith(hostname, svcName, kStatsAllTime, 0, 0);
}

ServiceStats DatabaseManager::loadServiceStatsBetween(const std::string& hostname, const std::string& svcName,
                                                      std::int64_t from, std::int64_t to)
{
    return loadServiceStatsWith(hostname, svcName, kStatsWindow, from, to);
}

// The statistics window and the reports read their figures here, so that
// both always agree.
ServiceStats DatabaseManager::loadServiceStatsWith(const std::string& hostname, const std::string& svcName,
                                                   const char* sql, std::int64_t from, std::int64_t to)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    ServiceStats stats;
    stats.svcName = svcName;
    if (db_ == nullptr)
        return stats;
    {
        Statement query(db_, sql);
        if (!query.ok()) {
            gLogger.log(LogLevel::Error, "Load service stats prepare statement failed: %s",
                        errorMessage());
            return stats;
        }
        query.bind(1, hostname);
        query.bind(2, svcName);
        // Which SQL was passed is told by pointer identity with kStatsWindow. Any other text gets
        // only ?1 and ?2.
        if (sql == kStatsWindow) {
            query.bind(3, from);
            query.bind(4, to);
        }
        // No row leaves stats as constructed, with only svcName set.
        if (query.step()) {
            stats.total = query.columnInt64(0);
            stats.available = query.columnInt64(1);
            stats.timeouts = query.columnInt64(2);
            stats.refused = query.columnInt64(3);
            stats.errors = query.columnInt64(4);
            // -1 marks that no latency was measured. The times and the slow count fall back to 0.
            stats.latMin = int64OrDefault(query, 5, -1);
            stats.latAvg = int64OrDefault(query, 6, -1);
            stats.latMax = int64OrDefault(query, 7, -1);
            stats.lastAvailableAt = int64OrDefault(query, 8, 0);
            stats.lastScannedAt = int64OrDefault(query, 9, 0);
            stats.slow = int64OrDefault(query, 10, 0);
            stats.latMinUs = int64OrDefault(query, 11, -1);
            stats.latAvgUs = int64OrDefault(query, 12, -1);
            stats.latMaxUs = int64OrDefault(query, 13, -1);
            // A row whose total is 0 counts as no data, so an aggregate over no results is treated
            // like no row at all.
            stats.hasData = stats.total > 0;
        }
    }
    // The current status is looked up only when there is data. A failure here is silent and leaves
    // currentStatus as constructed.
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
    // Rows with unknown protocol text are dropped, so fewer than limit results can come back.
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
            // Only the latest-results query has details and maintenance, in columns 9 and 10 after
            // the nine shared ones.
            result->details = query.columnText(9);
            result->maintenance = query.columnInt(10) != 0;
            results.push_back(std::move(*result));
        }
    }
    return results;
}
