#pragma once
#include "engine/udp_payload_strategy.h"

/// Port 500: an IKE_SA_INIT request (232 bytes) with a random initiator SPI
/// and a random nonce; the random state belongs to the calling thread.
class IkeV2PayloadStrategy : public UdpPayloadStrategy {
public:
    static constexpr std::size_t kMessageLength = 232;

    Bytes buildPayload() const override;

    /// Restarts the calling thread's random state from a seed, so that a
    /// test can tell one thread's sequence from a shared one.
    static void seedThisThread(std::uint32_t seed);

protected:
    /// Appends one freshly randomised IKE_SA_INIT message to out.
    static void appendMessage(Bytes& out);
};
