#pragma once
// The latest result of every watched service and its checks counted per
// outcome, kept for the metrics endpoint and the textfile. Fed with results
// on the thread that takes them from the scheduler; read by the endpoint's
// thread: every operation takes one short lock.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/metrics_snapshot.h"
#include "model/scan_result.h"
#include "model/target.h"
#include "storage/outcome_totals.h"

class MetricsBook {
public:
    /// location, program and version go into every snapshot.
    MetricsBook(std::string location, std::string program, std::string version);

    /// Starts the counters at the stored totals, so that they go on from
    /// where the previous run left them instead of starting again at zero.
    /// A counter only ever rises: a total below it is ignored.
    void seed(const std::vector<OutcomeTotals>& totals);

    /// Takes results in: latest values replaced, one count added per result.
    void record(const ScanResult& result);
    void record(const std::vector<ScanResult>& results);

    /// The services watched now: series of services no longer watched go,
    /// new ones wait for their first result (their counters show at once).
    void setTargets(const std::vector<Target>& targets);

    /// Every series, ordered by host and service.
    MetricsSnapshot snapshot() const;

    /// The location label.
    void setLocation(std::string location);

private:
    using Key = std::pair<std::string, std::string>;  // host, service name
    mutable std::mutex mutex_;
    std::string location_;
    std::string program_;
    std::string version_;
    std::map<Key, MetricsSeries> series_;
};
