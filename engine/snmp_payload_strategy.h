#pragma once
#include "engine/udp_payload_strategy.h"

/// Ports 161 and 162: an SNMPv1 GetRequest for sysDescr.0 (40 bytes).
class SnmpPayloadStrategy : public UdpPayloadStrategy {
public:
    Bytes buildPayload() const override;
};
