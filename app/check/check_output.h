#pragma once
// One line per check, for people or for scripts.
#include <string>

#include "app/check/check_options.h"
#include "engine/sensor.h"

/// "available", "timeout", "refused" or "error".
std::string outcomeWord(ProbeStatus status);

/// "HOST SERVICE OUTCOME LATENCY DETAILS REASON", latency as "12 ms", "0.21 ms"
/// or "-"; the reason of a failure follows the details in brackets, or stands alone.
std::string formatTextLine(const CheckRequest& check, const SensorResult& result);

/// One JSON object: host, service, protocol, port, status, latency_ms and
/// latency_us (null when not measured), details, and reason where a failed
/// check has one.
std::string formatJsonLine(const CheckRequest& check, const SensorResult& result);
