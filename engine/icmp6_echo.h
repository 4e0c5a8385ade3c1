#pragma once
// ICMPv6 echo (RFC 4443) for the shared echo hub: messages as bytes, and
// what a message read from an ICMPv6 socket says about an echo we sent.
// Unlike ICMP over IPv4, neither kind of socket hands us the IP header: the
// sender comes from recvfrom(), and the kernel fills in the checksum (it
// covers a pseudo-header with both addresses).
//
//   echo request 128 / reply 129: type, code, checksum, identifier, sequence
//   errors 1 (unreachable), 2 (packet too big), 3 (time exceeded),
//   4 (parameter problem): 8-byte header, then the offending IPv6 header
//   (40 bytes, destination at 24) and the start of its payload: our request
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/icmp_reply_classifier.h"
#include "engine/udp_payload_strategy.h"

namespace icmp6 {

constexpr std::uint8_t kEchoRequest = 128;
constexpr std::uint8_t kEchoReply = 129;

/// An echo request with the same payload as over IPv4; checksum left 0.
Bytes echoRequest(std::uint16_t identifier, std::uint16_t sequence);

/// What one ICMPv6 message says about an echo request.
struct News {
    bool reply = false;             ///< an echo reply; else an error quoting the request
    std::uint8_t type = 0;          ///< of the error
    std::uint8_t code = 0;
    std::uint16_t identifier = 0;   ///< of the request answered or quoted
    std::uint16_t sequence = 0;
    in6_addr destination{};         ///< reply: its sender; error: where the quoted request went
};

/// An echo reply, or an error quoting an echo request; nothing for anything
/// else (requests, errors about other traffic, malformed bytes).
std::optional<News> read(const std::uint8_t* data, std::size_t size, const in6_addr& sender);

/// An ICMPv6 error about our request: "no route" or "address unreachable"
/// raised by this machine (its neighbour discovery failed) means no one
/// answered: timeout. Anything else, or from elsewhere, is an error.
IcmpOutcome errorOutcome(std::uint8_t type, std::uint8_t code, bool fromThisMachine);

/// True for loopback or an address of one of this machine's interfaces.
bool isLocalAddress(const in6_addr& address);

/// One entry of an ICMPv6 datagram socket's error queue (IPV6_RECVERR).
struct QueuedError {
    IcmpOutcome outcome = IcmpOutcome::Error;
    bool quotesRequest = false;
    std::uint16_t sequence = 0;
    in6_addr destination{};
};
/// Takes one entry off the error queue without waiting; nothing when empty.
std::optional<QueuedError> readQueuedError(int fd);

}  // namespace icmp6
