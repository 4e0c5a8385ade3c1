/*
 * Keeps one metrics series per host and service name under a single mutex, so results, target
 * changes and snapshots may come from different threads. seed() raises each series' four check
 * counters to stored totals, record() replaces a series' latest values from a result while
 * carrying its counters over and bumping one, setTargets() drops series no enabled target lists
 * and refreshes names, protocol and port of the rest, and snapshot() copies everything out with
 * location, program and version.
 */
#include "engine/metrics_book.h"

#include <algorithm>
#include <set>

MetricsBook::MetricsBook(std::string location, std::string program, std::string version)
    : location_(std::move(location)), program_(std::move(program)), version_(std::move(version))
{
}

void MetricsBook::setLocation(std::string location)
{
    std::lock_guard lock(mutex_);
    location_ = std::move(location);
}

void MetricsBook::seed(const std::vector<OutcomeTotals>& totals)
{
    std::lock_guard lock(mutex_);
    for (const OutcomeTotals& t : totals) {
        MetricsSeries& series = series_[{t.hostname, t.svcName}];
        // A series made just now takes its names from the totals; an existing one keeps its own.
        if (series.host.empty() && series.service.empty()) {
            series.host = t.hostname;
            series.service = t.svcName;
        }
        // Negative stored totals count as zero, and max keeps live counts from shrinking: a stored
        // 5 over a recorded 7 leaves 7.
        const std::int64_t stored[4] = {t.available, t.timeouts, t.refused, t.errors};
        for (std::size_t k = 0; k < 4; ++k)
            series.checks[k] = std::max<std::uint64_t>(series.checks[k], static_cast<std::uint64_t>(std::max<std::int64_t>(stored[k], 0)));
    }
}

void MetricsBook::record(const ScanResult& result)
{
    std::lock_guard lock(mutex_);
    MetricsSeries& series = series_[{result.hostname, result.svc_name}];
    // metricsSeriesFromResult() replaces the whole series; without saving the counters here, every
    // result would reset them.
    const auto checks = series.checks;
    series = metricsSeriesFromResult(result);
    series.checks = checks;
    // A status past the counter array still updates the latest values but is counted nowhere.
    const auto k = static_cast<std::size_t>(result.status);
    if (k < series.checks.size())
        ++series.checks[k];
}

void MetricsBook::record(const std::vector<ScanResult>& results)
{
    for (const ScanResult& result : results)
        record(result);
}

void MetricsBook::setTargets(const std::vector<Target>& targets)
{
    // Built before locking, so the mutex is held only while the map changes.
    std::set<Key> watched;
    for (const Target& target : targets)
        if (target.enabled)
            for (const Service& service : target.services)
                watched.insert({target.hostname, service.name});
    std::lock_guard lock(mutex_);
    // A series whose target is disabled or whose service is gone is erased together with its
    // counters.
    for (auto it = series_.begin(); it != series_.end();)
        it = watched.count(it->first) ? std::next(it) : series_.erase(it);
    for (const Target& target : targets) {
        if (!target.enabled)
            continue;
        for (const Service& service : target.services) {
            MetricsSeries& series = series_[{target.hostname, service.name}];
            series.host = target.hostname;
            series.service = service.name;
            // A changed port or protocol under the same name shows at once;
            // the latest values stay until the next result replaces them.
            series.protocol = service.protocol;
            series.port = service.port;
        }
    }
}

MetricsSnapshot MetricsBook::snapshot() const
{
    MetricsSnapshot snapshot;
    std::lock_guard lock(mutex_);
    snapshot.location = location_;
    snapshot.program = program_;
    snapshot.version = version_;
    snapshot.series.reserve(series_.size());
    for (const auto& entry : series_)
        snapshot.series.push_back(entry.second);
    return snapshot;
}
