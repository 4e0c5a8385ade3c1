/*
 * Maps trace methods and reasons to the names used in output and storage, and reason names back to
 * reasons.
 */
#include "model/path_trace_record.h"

const char* traceMethodName(TraceMethod method)
{
    switch (method) {
    case TraceMethod::IcmpDatagram: return "icmp-datagram";
    case TraceMethod::IcmpRaw: return "icmp-raw";
    case TraceMethod::Udp: return "udp";
    case TraceMethod::Auto: break;
    }
    // Reached for Auto and for any value outside the listed enumerators.
    return "auto";
}

const char* traceReasonName(TraceReason reason)
{
    switch (reason) {
    case TraceReason::Outage: return "outage";
    case TraceReason::Recovery: return "recovery";
    case TraceReason::Baseline: return "baseline";
    case TraceReason::OnDemand: break;
    }
    return "on-demand";
}

std::optional<TraceReason> traceReasonFromName(const std::string& name)
{
    // Tries each of the four reasons against its own name, so a name round-trips with
    // traceReasonName.
    for (const TraceReason reason :
         {TraceReason::Outage, TraceReason::Recovery, TraceReason::Baseline, TraceReason::OnDemand})
        if (name == traceReasonName(reason))
            return reason;
    return std::nullopt;
}
