#pragma once
#include "engine/udp_payload_strategy.h"

/// Port 1194: a client's control-channel hard reset (14 bytes).
class OpenVpnPayloadStrategy : public UdpPayloadStrategy {
public:
    Bytes buildPayload() const override;
};
