#pragma once
// A path trace as the database keeps it: whose, why and when.
#include <cstdint>
#include <string>

#include "model/path_trace_record.h"

struct StoredTrace {
    std::int64_t id = 0;  ///< set once saved
    std::string hostname;
    TraceReason reason = TraceReason::OnDemand;
    std::int64_t startedAt = 0;  ///< seconds since the epoch, as scan results
    TraceResult trace;
};
