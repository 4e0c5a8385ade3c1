#pragma once
// One probe outcome, as handed from the scheduler to the window and the database.
#include <cstdint>
#include <string>

#include "model/protocol.h"

struct ScanResult {
    std::string hostname;  ///< the target's hostname, not the probed address
    std::string svc_name;
    Protocol protocol = Protocol::ICMP;
    std::uint16_t port = 0;
    ProbeStatus status = ProbeStatus::Error;
    std::int64_t latency_ms = -1;  ///< -1: not measured
    std::int64_t scanned_at = 0;   ///< Unix seconds: start of the pass that scheduled the probe
    std::string details;
};
