#pragma once
// Gathers a Report from the database: uptime and average latency from the
// statistics' own statement (so a report and the statistics window agree),
// the 95th percentile, the outages and the timeline from one walk through
// each service's results.
//
// An outage starts with a service's first result that is not available and
// ends with its next available one; one under way at the range's start or
// end counts with its part inside the range (an open one up to now).
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/target.h"
#include "storage/report.h"
#include "storage/result_sample.h"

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

    /// Outages of one service from its results in time order within [from, end):
    /// downWhenStarting says it was down before from.
    struct OutageFigures {
        std::int64_t count = 0;
        std::int64_t downtime = 0;
        std::int64_t longest = 0;
    };
    class OutageCounter {
    public:
        OutageCounter(std::int64_t from, bool downWhenStarting);
        void add(const ResultSample& sample);
        /// Closes an outage still under way at end.
        OutageFigures finish(std::int64_t end);

    private:
        void close(std::int64_t at);
        OutageFigures figures_;
        std::optional<std::int64_t> downSince_;
    };
};
