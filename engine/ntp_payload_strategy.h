#pragma once
#include "engine/udp_payload_strategy.h"

/// Port 123: an SNTP client request (48 bytes).
class NtpPayloadStrategy : public UdpPayloadStrategy {
public:
    Bytes buildPayload() const override;
};
