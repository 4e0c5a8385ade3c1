#pragma once
// How a latency reads wherever it is shown: below 10 ms with two decimals, so
// that LAN and loopback round trips (well below a millisecond) and their
// jitter can be seen; above that in whole milliseconds.
#include <cstdint>
#include <string>

namespace latencytext {

/// The milliseconds of a latency given in microseconds, without the unit:
/// "0.21", "9.99", "10", "250". Truncated as the stored whole milliseconds
/// are, so the two never disagree; empty for a negative (unmeasured) value.
std::string milliseconds(std::int64_t micros);

} // namespace latencytext
