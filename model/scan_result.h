#pragma once
// One probe outcome, as handed from the scheduler to the window and the database.
#include <climits>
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
    std::int64_t latency_us = -1;  ///< the same in microseconds; -1: not measured
    std::int64_t scanned_at = 0;   ///< Unix seconds: start of the pass that scheduled the probe
    std::string details;
    bool slow = false;  ///< available, but above its threshold; still counts as available
    std::string probed_address;     ///< the address the probe used; empty when none was reached
    std::int32_t tls_days_left = kNoTlsDays;  ///< HTTPS: whole days until the certificate ends
    std::string tls_not_after;      ///< HTTPS: the certificate's end, "YYYY-MM-DD HH:MM:SS UTC"
    bool maintenance = false;  ///< probed inside a maintenance window: no alarm, not counted for uptime

    /// tls_days_left when no certificate was read.
    static constexpr std::int32_t kNoTlsDays = INT32_MIN;
    bool hasTlsDays() const { return tls_days_left != kNoTlsDays; }
    /// The latency in microseconds: latency_us, else from the whole
    /// milliseconds (results made without microseconds); -1 when not measured.
    std::int64_t latencyMicros() const
    {
        return latency_us >= 0 ? latency_us : latency_ms >= 0 ? latency_ms * 1000 : -1;
    }
    /// Available, but the certificate ends within warnDays days.
    bool certificateExpiring(std::int32_t warnDays) const
    {
        return status == ProbeStatus::Available && hasTlsDays() && tls_days_left <= warnDays;
    }
};

/// Whether an outcome is available but took longer than thresholdMs (0 or
/// less: no threshold). Decided when the result is recorded, from the target
/// and service it belongs to, so every probe engine gets it alike.
inline bool isSlowOutcome(ProbeStatus status, std::int64_t latencyMs, std::int64_t thresholdMs)
{
    return status == ProbeStatus::Available && thresholdMs > 0 && latencyMs > thresholdMs;
}
