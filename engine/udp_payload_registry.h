#pragma once
// Which request goes to which UDP port.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/udp_payload_strategy.h"

class UdpPayloadRegistry {
public:
    /// The process-wide registry, built on first use; read-only afterwards.
    static const UdpPayloadRegistry& instance();

    /// The strategy for the port, or null for a port without one.
    const UdpPayloadStrategy* find(std::uint16_t port) const;

private:
    UdpPayloadRegistry();

    std::unordered_map<std::uint16_t, std::unique_ptr<UdpPayloadStrategy>> strategies_;
};

/// The request for the port: its strategy's payload, or one zero byte.
Bytes payloadForPort(std::uint16_t port);
