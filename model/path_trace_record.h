#pragma once
// A path trace as the engine measures it, the database keeps it and the
// window and the checker show it: the hops to a host, each with who
// answered, how often and how fast.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The kind of socket a trace used.
enum class TraceMethod { Auto, IcmpDatagram, IcmpRaw, Udp };

/// Why a trace ran.
enum class TraceReason { Outage, Recovery, Baseline, OnDemand };

/// "icmp-datagram", "icmp-raw", "udp" ("auto" for Auto).
const char* traceMethodName(TraceMethod method);
/// "outage", "recovery", "baseline", "on-demand".
const char* traceReasonName(TraceReason reason);
/// The reason a name stands for; nothing for an unknown one.
std::optional<TraceReason> traceReasonFromName(const std::string& name);

/// One hop limit of a trace.
struct TraceHop {
    int ttl = 0;
    std::string address;  ///< who answered first; empty when no one did
    int sent = 0;
    int received = 0;
    std::int64_t minUs = 0, avgUs = 0, maxUs = 0;  ///< round trips of the answers
    int icmpType = -1, icmpCode = -1;              ///< of the last answer; -1 without one
    bool destination = false;                      ///< the host itself answered here

    bool silent() const { return received == 0; }
    double lossPercent() const { return sent ? 100.0 * (sent - received) / sent : 0; }
};

struct TraceResult {
    std::string host;         ///< as asked
    std::string destination;  ///< the address traced; empty when not resolved
    TraceMethod method = TraceMethod::Auto;
    bool reached = false;
    int lastRespondingTtl = 0;  ///< 0 when no hop answered
    std::string lastRespondingAddress;
    int probes = 0;
    std::chrono::microseconds duration{0};
    std::vector<TraceHop> hops;  ///< limit 1 up to the highest probed
    std::string error;           ///< why no trace ran (no address, no socket); empty when one did
};
