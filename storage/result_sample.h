#pragma once
// One recorded result as a report walks through them: when, how it went and
// how long the answer took.
#include <cstdint>

#include "model/scan_result.h"

struct ResultSample {
    std::int64_t scannedAt = 0;  ///< Unix seconds
    ProbeStatus status = ProbeStatus::Error;
    /// Microseconds of an available result with a measured latency; -1 otherwise.
    std::int64_t latencyUs = -1;
};
