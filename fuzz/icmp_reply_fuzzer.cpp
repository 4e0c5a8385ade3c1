// What an ICMP socket can read: replies, errors quoting our request or
// anyone's, truncated and malformed messages, on a raw socket (with the IP
// header) and on a datagram socket (without).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/icmp_echo_message.h"
#include "engine/icmp_reply_classifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // identifier 2, sequence 2, destination 4, sender 4, local address 4
    constexpr std::size_t kHead = 16;
    if (size < kHead)
        return 0;
    IcmpEchoIdentity echo;
    std::uint32_t sender = 0;
    std::uint32_t local = 0;
    std::memcpy(&echo.identifier, data, 2);
    std::memcpy(&echo.sequence, data + 2, 2);
    std::memcpy(&echo.destination, data + 4, 4);
    std::memcpy(&sender, data + 8, 4);
    std::memcpy(&local, data + 12, 4);
    const std::uint8_t* message = data + kHead;
    const std::size_t length = size - kHead;
    const LocalAddressTest isLocal = [local](std::uint32_t a) { return a == local; };

    const auto raw = classifyRawIcmp(message, length, sender, echo, isLocal);
    // Our reply comes only from the address we asked.
    if (raw == IcmpOutcome::Reply && sender != echo.destination)
        std::abort();
    // No one answered only when our own machine said so.
    if (raw == IcmpOutcome::Timeout && sender != local)
        std::abort();
    const auto datagram = classifyDatagramIcmp(message, length, echo);
    if (datagram && *datagram != IcmpOutcome::Reply)
        std::abort();
    ipv4HeaderLength(message, length);
    IcmpEchoMessage::checksum(message, length);
    return 0;
}
