#pragma once
// Check kinds and probe outcomes, with their stored text and integer forms.
#include <cstdint>
#include <string>
#include <string_view>

enum class Protocol : std::uint8_t {
    ICMP = 0,
    TCP = 1,
    UDP = 2,
    HTTP = 3,
    HTTPS = 4,
};

enum class ProbeStatus : std::uint8_t {
    Available = 0,
    Timeout = 1,
    Refused = 2,
    Error = 3,
};

/// "ICMP", "TCP", "UDP", "HTTP", "HTTPS"; "Unknown" for any other value.
std::string toString(Protocol protocol);

/// Exact (case-sensitive) inverse of toString; throws std::invalid_argument
/// "Invalid protocol string: <text>" for anything else.
Protocol protocolFromString(std::string_view text);
