#pragma once
#include "engine/udp_payload_strategy.h"

/// Port 53: a standard query for the root name, type A, class IN (17 bytes).
class DnsPayloadStrategy : public UdpPayloadStrategy {
public:
    Bytes buildPayload() const override;
};
