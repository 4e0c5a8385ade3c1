#pragma once
// The figures of a report to hand on: per host and service over a range of
// time, the share of available results, the outages and the latencies, with
// a coarse timeline per host for a small chart.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// One service of one host over the report's range.
struct ReportService {
    std::string name;
    std::int64_t results = 0;    ///< results in the range (maintenance left out)
    std::int64_t available = 0;  ///< of them, available
    std::int64_t outages = 0;    ///< outages that overlap the range
    std::int64_t downtimeSeconds = 0;  ///< their time within the range
    std::int64_t longestOutageSeconds = 0;  ///< the longest of them, within the range
    std::int64_t latencyAvgUs = -1;  ///< -1 when no latency was measured
    std::int64_t latencyP95Us = -1;

    /// Percentage of available results; -1.0 without results.
    double uptime() const { return results > 0 ? static_cast<double>(available) * 100.0 / static_cast<double>(results) : -1.0; }
};

/// One stretch of a host's timeline, all its services together.
struct ReportBucket {
    std::int64_t results = 0;
    std::int64_t available = 0;
    std::int64_t latencySumUs = 0;
    std::int64_t latencyCount = 0;

    double uptime() const { return results > 0 ? static_cast<double>(available) * 100.0 / static_cast<double>(results) : -1.0; }
    std::int64_t latencyAvgUs() const { return latencyCount > 0 ? latencySumUs / latencyCount : -1; }
};

struct ReportHost {
    std::string name;
    std::string group;  ///< empty: no group
    std::string description;
    std::vector<ReportService> services;
    std::vector<ReportBucket> timeline;  ///< Report::bucketSeconds each, from Report::from on
};

struct Report {
    std::int64_t from = 0;  ///< Unix seconds, inclusive
    std::int64_t to = 0;    ///< Unix seconds, exclusive
    std::int64_t generatedAt = 0;
    std::optional<std::string> group;  ///< the one group reported on; nothing for all hosts
    /// When the oldest detailed result still kept was recorded (0: none):
    /// a range that starts before it has figures for its later part only.
    std::int64_t detailSince = 0;
    std::int64_t bucketSeconds = 3600;
    /// The end of the timeline: the range's end, or now when that comes first.
    std::int64_t timelineTo = 0;
    std::vector<ReportHost> hosts;
    bool complete = true;  ///< false when it was stopped or a read failed
};
