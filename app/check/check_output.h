#pragma once
// One line per check, for people or for scripts.
#include <string>

#include "app/check/check_options.h"
#include "engine/sensor.h"

/// "available", "timeout", "refused" or "error".
std::string outcomeWord(ProbeStatus status);

/// "HOST SERVICE OUTCOME LATENCY DETAILS", latency as "12 ms", "0.21 ms" or "-".
std::string formatTextLine(const CheckRequest& check, const SensorResult& result);

/// One JSON object: host, service, protocol, port, status, latency_ms and
/// latency_us (null when not measured), details.
std::string formatJsonLine(const CheckRequest& check, const SensorResult& result);
