/*
 * Maps UDP ports to the strategy that builds a request for that port's service, in one registry
 * built on first use; payloadForPort looks up the port and falls back to a single zero byte.
 */
#include "engine/udp_payload_registry.h"

#include "engine/dns_payload_strategy.h"
#include "engine/ike_v2_nat_t_payload_strategy.h"
#include "engine/ike_v2_payload_strategy.h"
#include "engine/ntp_payload_strategy.h"
#include "engine/open_vpn_payload_strategy.h"
#include "engine/snmp_payload_strategy.h"

UdpPayloadRegistry::UdpPayloadRegistry()
{
    strategies_.emplace(53, std::make_unique<DnsPayloadStrategy>());
    strategies_.emplace(123, std::make_unique<NtpPayloadStrategy>());
    // Ports 161 and 162 each get their own SNMP strategy instance.
    strategies_.emplace(161, std::make_unique<SnmpPayloadStrategy>());
    strategies_.emplace(162, std::make_unique<SnmpPayloadStrategy>());
    strategies_.emplace(500, std::make_unique<IkeV2PayloadStrategy>());
    strategies_.emplace(1194, std::make_unique<OpenVpnPayloadStrategy>());
    strategies_.emplace(4500, std::make_unique<IkeV2NatTPayloadStrategy>());
}

const UdpPayloadRegistry& UdpPayloadRegistry::instance()
{
    // A function-local static, so C++ initializes it once, even when several threads call this
    // first.
    static const UdpPayloadRegistry registry;
    return registry;
}

const UdpPayloadStrategy* UdpPayloadRegistry::find(std::uint16_t port) const
{
    auto it = strategies_.find(port);
    return it == strategies_.end() ? nullptr : it->second.get();
}

Bytes payloadForPort(std::uint16_t port)
{
    if (const UdpPayloadStrategy* strategy = UdpPayloadRegistry::instance().find(port))
        return strategy->buildPayload();
    // Example: port 7 has no strategy, so its request is the single byte 0x00.
    return Bytes{0x00};
}
