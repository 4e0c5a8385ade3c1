#pragma once
// What one message read from an ICMP socket means for the echo we sent.
// Pure functions over bytes, so that every reply a network can produce is
// handled the same way in the check, in the tests and under the fuzzer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

/// How one echo exchange ended.
enum class IcmpOutcome {
    Reply,    ///< our echo reply
    Timeout,  ///< nothing answered (also: our own kernel found no one at the address)
    Error,    ///< an ICMP error about our request from somewhere else
};

/// The echo request we sent. Addresses are IPv4 in network byte order.
struct IcmpEchoIdentity {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::uint32_t destination = 0;
};

/// Tells whether an IPv4 address (network byte order) belongs to this machine.
using LocalAddressTest = std::function<bool(std::uint32_t)>;

/// The answer to an unreachable error: a "host" or "network unreachable"
/// that this machine sent itself (its neighbour lookup failed, it has no
/// route) means no one answered: timeout. Any other error, or one from
/// another machine (a router, the target's own firewall), is an error.
IcmpOutcome unreachableOutcome(std::uint8_t type, std::uint8_t code, std::uint32_t sender,
                               const LocalAddressTest& isLocal);

/// What one message of a raw ICMP socket says about an echo request.
struct IcmpEchoNews {
    bool reply = false;             ///< an echo reply; else an error quoting the request
    std::uint8_t type = 0;          ///< of the error
    std::uint8_t code = 0;
    std::uint16_t identifier = 0;   ///< of the request answered or quoted
    std::uint16_t sequence = 0;
    std::uint32_t destination = 0;  ///< reply: its sender; error: where the quoted request went
};

/// Reads a whole IPv4 datagram from a raw ICMP socket: an echo reply, or an
/// error quoting an echo request; nothing for anything else (echo requests,
/// errors about other traffic, malformed bytes).
std::optional<IcmpEchoNews> readRawIcmp(const std::uint8_t* data, std::size_t size, std::uint32_t sender);

/// A message read from a raw ICMP socket: a whole IPv4 datagram from sender.
/// Our reply, or an error quoting our request, settles the exchange; anything
/// else (other programs' echoes, our own request on loopback, errors about
/// other traffic, malformed bytes) gives nothing: keep waiting.
std::optional<IcmpOutcome> classifyRawIcmp(const std::uint8_t* data, std::size_t size, std::uint32_t sender,
                                           const IcmpEchoIdentity& echo, const LocalAddressTest& isLocal);

/// A message read from an ICMP datagram socket: the ICMP message alone (the
/// kernel strips the IP header and delivers only replies to this socket).
std::optional<IcmpOutcome> classifyDatagramIcmp(const std::uint8_t* data, std::size_t size,
                                                const IcmpEchoIdentity& echo);

/// True for an address of one of this machine's interfaces, or loopback.
bool isLocalIpv4Address(std::uint32_t address);
