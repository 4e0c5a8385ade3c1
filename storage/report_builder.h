#pragma once
// Gathers a Report from the database: uptime and average latency from the
// statistics' own statement (so a report and the statistics window agree),
// the outages from the recorded outages (as the outages window shows them;
// one under way at the range's start or end counts with its part inside the
// range, an open one up to now), the 95th percentile and the timeline from
// one walk through each service's results.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/target.h"
#include "storage/report.h"

class DatabaseManager;

struct ReportRequest {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::optional<std::string> group;  ///< nothing: every host; "" the hosts without a group
    std::int64_t now = 0;              ///< the clock an open outage is counted to
};

class ReportBuilder {
public:
    /// The report over the targets the request selects, in the order given.
    static Report build(DatabaseManager& database, const std::vector<Target>& targets,
                        const ReportRequest& request, std::stop_token stop = {});

    /// Stretches of the timeline: the shortest of whole hours, days or weeks
    /// that keeps a range within kMaxBuckets of them.
    static std::int64_t bucketSecondsFor(std::int64_t from, std::int64_t to);
    static constexpr std::int64_t kMaxBuckets = 60;

    /// The nearest-rank percentile (0 < p <= 100) of values, which it reorders; -1 when empty.
    static std::int64_t percentile(std::vector<std::int64_t>& values, double p);
};
