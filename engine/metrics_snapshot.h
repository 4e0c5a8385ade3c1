#pragma once
// What one scrape shows: per host and service the labels and latest values,
// the watcher's location, its build and the checks counted per outcome.
// Plain values, copied out of whoever holds the results, so that rendering
// never holds a lock of the scheduler or the window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/protocol.h"
#include "model/scan_result.h"

/// The latest state of one service of one host, and its checks so far.
struct MetricsSeries {
    std::string host;
    std::string service;
    Protocol protocol = Protocol::ICMP;
    std::uint16_t port = 0;

    bool checked = false;  ///< false: no result yet; only the counters are shown
    ProbeStatus status = ProbeStatus::Error;
    bool slow = false;
    std::int64_t latencyUs = -1;     ///< -1: no latency (probe_duration_seconds is left out)
    std::int32_t httpStatus = -1;    ///< HTTP(S): the code that came back; -1: none read
    std::int64_t certNotAfter = -1;  ///< HTTPS: the certificate's end in Unix seconds; -1: none read
    std::int64_t checkedAt = 0;      ///< Unix seconds of the latest result

    /// Checks counted per outcome, indexed by ProbeStatus; never go down
    /// while the watcher runs, and start from the stored totals.
    std::array<std::uint64_t, 4> checks{};
};

/// Everything one scrape renders.
struct MetricsSnapshot {
    std::string location;  ///< the watcher's place, a label on every series
    std::string version;   ///< tellurivane_build_info{version=...}
    std::string program;   ///< tellurivane_build_info{program=...}: "tellurivane", "tellurivaned"
    std::vector<MetricsSeries> series;
};

/// The series values one result gives (labels, status, latency, HTTP code
/// from the detail text, certificate end); counters are left at zero.
MetricsSeries metricsSeriesFromResult(const ScanResult& result);
