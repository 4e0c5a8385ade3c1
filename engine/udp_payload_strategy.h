#pragma once
// A UDP service answers only a datagram it understands: one strategy per
// protocol builds a request that is valid for it.
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class UdpPayloadStrategy {
public:
    virtual ~UdpPayloadStrategy() = default;
    /// A fresh request datagram.
    virtual Bytes buildPayload() const = 0;
};
