#pragma once
#include "engine/ike_v2_payload_strategy.h"

/// Port 4500: the non-ESP marker (four zero bytes) followed by a fresh
/// IKE_SA_INIT message, as IKE sends it under UDP encapsulation (236 bytes).
class IkeV2NatTPayloadStrategy : public IkeV2PayloadStrategy {
public:
    Bytes buildPayload() const override;
};
