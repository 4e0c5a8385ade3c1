/*
 * Builds a Report for the chosen targets. For each service it takes totals from the statistics
 * query, outage figures from totals loaded once for the whole range, and one walk through the
 * results that feeds both the 95th percentile and the host's timeline. The timeline and the
 * outages stop at now when that comes before the range's end. A stop request, checked once per
 * host, marks the report incomplete, and so does any failed walk.
 */
#include "storage/report_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "storage/database_manager.h"

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// Skips samples before from and samples at or past the last bucket. With from 0 and hourly
// buckets, a sample at 7300 lands in index 2.
void addToTimeline(std::vector<ReportBucket>& timeline, std::int64_t from, std::int64_t bucketSeconds,
                   const ResultSample& sample)
{
    if (sample.scannedAt < from || bucketSeconds <= 0)
        return;
    const auto index = static_cast<std::size_t>((sample.scannedAt - from) / bucketSeconds);
    if (index >= timeline.size())
        return;
    ReportBucket& bucket = timeline[index];
    ++bucket.results;
    if (sample.status == ProbeStatus::Available)
        ++bucket.available;
    if (sample.latencyUs >= 0) {
        bucket.latencySumUs += sample.latencyUs;
        ++bucket.latencyCount;
    }
}

}  // namespace

std::int64_t ReportBuilder::bucketSecondsFor(std::int64_t from, std::int64_t to)
{
    // A zero or negative span counts as one second, so the hour is picked. A 7-day span needs 168
    // hourly buckets but only 56 of three hours, so three hours is chosen.
    const std::int64_t span = std::max<std::int64_t>(1, to - from);
    for (std::int64_t step : {kHour, 3 * kHour, 6 * kHour, 12 * kHour, kDay, 7 * kDay, 30 * kDay})
        if ((span + step - 1) / step <= kMaxBuckets)
            return step;
    // Past the 30-day step, the span is split into kMaxBuckets stretches, rounded up.
    return (span + kMaxBuckets - 1) / kMaxBuckets;
}

std::int64_t ReportBuilder::percentile(std::vector<std::int64_t>& values, double p)
{
    if (values.empty())
        return -1;
    // Nearest rank: the smallest value that at least p percent of them do not exceed.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    // Ten values at p=95 give rank 9.5, rounded up to 10, so index 9, the largest. The clamp maps
    // a rank of 0 to the first value.
    const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

Report ReportBuilder::build(DatabaseManager& database, const std::vector<Target>& targets,
                            const ReportRequest& request, std::stop_token stop)
{
    Report report;
    report.from = request.from;
    report.to = std::max(request.to, request.from);
    report.generatedAt = request.now;
    report.group = request.group;
    report.detailSince = database.oldestResultTime();
    // An outage still open is counted up to now, not into the future; the
    // timeline ends there too.
    const std::int64_t end = std::min(report.to, std::max(request.now, report.from));
    // timelineTo lies at least one second past from, so even a range with nothing before now gets
    // one bucket.
    report.timelineTo = std::max(end, report.from + 1);
    report.bucketSeconds = bucketSecondsFor(report.from, report.timelineTo);
    const auto buckets = static_cast<std::size_t>(
        (report.timelineTo - report.from + report.bucketSeconds - 1) / report.bucketSeconds);

    // The outages as recorded beside the results, as the outages window
    // shows them, clipped to the range (open ones up to now).
    OutageFilter filter;
    filter.from = report.from;
    filter.to = end;
    filter.group = request.group;
    std::map<std::pair<std::string, std::string>, OutageTotals> outages;
    // For an empty range, or one starting at or after now, no outages are read and every service
    // keeps zero.
    if (end > report.from)
        for (OutageTotals& totals : database.loadOutageTotals(filter))
            outages[{totals.hostname, totals.svcName}] = std::move(totals);

    std::vector<std::int64_t> latencies;
    for (const Target& target : targets) {
        if (request.group && target.group != *request.group)
            continue;
        if (stop.stop_requested()) {
            report.complete = false;
            break;
        }
        ReportHost host;
        host.name = target.hostname;
        host.group = target.group;
        host.description = target.description;
        host.timeline.resize(buckets);
        for (const Service& service : target.services) {
            ReportService figures;
            figures.name = service.name;
            const ServiceStats stats =
                database.loadServiceStatsBetween(target.hostname, service.name, report.from, report.to);
            figures.results = stats.total;
            figures.available = stats.available;
            figures.latencyAvgUs = stats.latAvgMicros();

            // The buffer is reused across services. percentile reorders it, so it is cleared
            // before each walk.
            latencies.clear();
            const bool read = database.visitResults(
                target.hostname, service.name, report.from, report.to, [&](const ResultSample& sample) {
                    if (sample.latencyUs >= 0)
                        latencies.push_back(sample.latencyUs);
                    addToTimeline(host.timeline, report.from, report.bucketSeconds, sample);
                });
            // A failed walk marks the report incomplete, but the service is still listed with what
            // was read.
            report.complete = report.complete && read;
            // A service with no recorded outage in the range keeps zero counts.
            if (const auto found = outages.find({target.hostname, service.name}); found != outages.end()) {
                figures.outages = found->second.count;
                figures.downtimeSeconds = found->second.seconds;
                figures.longestOutageSeconds = found->second.longestSeconds;
            }
            figures.latencyP95Us = percentile(latencies, 95.0);
            host.services.push_back(std::move(figures));
        }
        report.hosts.push_back(std::move(host));
    }
    return report;
}
