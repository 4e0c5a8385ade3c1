/*
 * Converts Protocol values to their stored names and back; both functions list the same five
 * names, so any text written by toString reads back unchanged.
 */
#include "model/protocol.h"

#include <stdexcept>

std::string toString(Protocol protocol)
{
    switch (protocol) {
    case Protocol::ICMP: return "ICMP";
    case Protocol::TCP: return "TCP";
    case Protocol::UDP: return "UDP";
    case Protocol::HTTP: return "HTTP";
    case Protocol::HTTPS: return "HTTPS";
    }
    // Reached only by a value outside the five enumerators.
    return "Unknown";
}

Protocol protocolFromString(std::string_view text)
{
    if (text == "ICMP") return Protocol::ICMP;
    if (text == "TCP") return Protocol::TCP;
    if (text == "UDP") return Protocol::UDP;
    if (text == "HTTP") return Protocol::HTTP;
    if (text == "HTTPS") return Protocol::HTTPS;
    throw std::invalid_argument("Invalid protocol string: " + std::string(text));
}
