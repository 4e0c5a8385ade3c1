#pragma once
// Figures of one service over a time window, as the statistics window shows them.
// Counts are 64-bit: a long history of many services sums past 2^31.
#include <cstdint>
#include <string>

#include "model/protocol.h"

struct ServiceStats {
    std::string svcName;
    std::int64_t total = 0;
    std::int64_t available = 0;
    std::int64_t slow = 0;  ///< of the available ones, those above their threshold
    std::int64_t timeouts = 0;
    std::int64_t refused = 0;
    std::int64_t errors = 0;
    std::int64_t latMin = -1;  ///< ms; -1 when no latency was measured
    std::int64_t latAvg = -1;  ///< ms, truncated; -1 when none
    std::int64_t latMax = -1;  ///< ms; -1 when none
    std::int64_t latMinUs = -1;  ///< the same three in microseconds; -1 when none
    std::int64_t latAvgUs = -1;
    std::int64_t latMaxUs = -1;
    std::int64_t lastAvailableAt = 0;  ///< Unix seconds; 0 when never available
    std::int64_t lastScannedAt = 0;    ///< Unix seconds; 0 when no result
    ProbeStatus currentStatus = ProbeStatus::Error;  ///< from the latest state, whatever the window
    bool hasData = false;                            ///< total > 0

    /// The latencies in microseconds, from the milliseconds where a reader
    /// filled only those.
    std::int64_t latMinMicros() const { return micros(latMinUs, latMin); }
    std::int64_t latAvgMicros() const { return micros(latAvgUs, latAvg); }
    std::int64_t latMaxMicros() const { return micros(latMaxUs, latMax); }

private:
    static std::int64_t micros(std::int64_t us, std::int64_t ms) { return us >= 0 ? us : ms >= 0 ? ms * 1000 : -1; }
};
