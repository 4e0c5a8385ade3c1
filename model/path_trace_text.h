#pragma once
// A path trace as plain text (the checker's output, "Copy as text") and as
// JSON (the checker's --json, "Save as JSON"): one shape for both places.
#include <string>

#include "model/path_trace_record.h"

/// A round trip in microseconds as milliseconds with two decimals ("0.07").
std::string traceMilliseconds(std::int64_t us);

/// A head line ("path to HOST (ADDRESS), METHOD: reached in N hops, P probes,
/// D ms" or "... stops after hop N (ADDRESS) ...") and one line per hop:
/// limit, address or "*", loss, best/avg/worst in ms.
std::string traceText(const TraceResult& trace);

/// One JSON object: host, destination, method, reached, last responding hop
/// and address, probes, duration_ms, error (when no trace ran), and hops
/// (ttl, address or null, sent, received, loss_percent, min_us, avg_us,
/// max_us (null when silent), icmp_type, icmp_code (null without an answer)).
std::string traceJson(const TraceResult& trace, int indent = -1);
