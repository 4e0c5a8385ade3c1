/*
 * Prefixes the four-byte zero non-ESP marker to a fresh IKE_SA_INIT message.
 */
#include "engine/ike_v2_nat_t_payload_strategy.h"

Bytes IkeV2NatTPayloadStrategy::buildPayload() const
{
    Bytes out(4, 0x00);
    out.reserve(4 + kMessageLength);
    appendMessage(out);
    return out;
}
