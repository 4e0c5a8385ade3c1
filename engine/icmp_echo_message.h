#pragma once
// ICMP echo messages (RFC 792) as bytes.
//
//  0        1        2                 4                 6                 8
//  +--------+--------+-----------------+-----------------+-----------------+--------------
//  |  type  |  code  |    checksum     |   identifier    |    sequence     | payload ...
//  +--------+--------+-----------------+-----------------+-----------------+--------------
//   8 = echo request, 0 = echo reply; all 16-bit fields big-endian
//
// An error message (destination unreachable 3, source quench 4, time
// exceeded 11, parameter problem 12) carries, after its own 8-byte header,
// the IP header of the datagram that caused it and that datagram's first
// 8 bytes: for an echo request, the header above with its identifier and
// sequence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/udp_payload_strategy.h"

struct IcmpEchoMessage {
    static constexpr std::uint8_t kEchoReply = 0;
    static constexpr std::uint8_t kEchoRequest = 8;
    static constexpr std::size_t kHeaderLength = 8;
    /// 47 bytes, sent without a terminating zero.
    static constexpr std::string_view kPayload = "Tellurivane0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;

    /// An echo request with our payload and a valid checksum.
    static Bytes request(std::uint16_t identifier, std::uint16_t sequence);
    /// The header fields of the ICMP message at data; nothing if too short.
    static std::optional<IcmpEchoMessage> parse(const std::uint8_t* data, std::size_t size);
    /// Internet checksum (one's complement of the one's complement sum).
    static std::uint16_t checksum(const std::uint8_t* data, std::size_t size);
    bool isError() const { return type == 3 || type == 4 || type == 11 || type == 12; }
};

/// Length of the IPv4 header at data (its IHL field); 0 when malformed.
std::size_t ipv4HeaderLength(const std::uint8_t* data, std::size_t size);
