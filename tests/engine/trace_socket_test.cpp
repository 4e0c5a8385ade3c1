#include "engine/trace_socket.h"

#include <gtest/gtest.h>

#include "engine/icmp_echo_message.h"

namespace {

// The one's complement sum of a message's 16-bit words (checksum field
// included): what a router or load balancer hashing on the checksum sees
// change when it changes. For UDP the payload alone (the header's
// ports and length are the same for every probe).
std::uint16_t wordSum(const Bytes& bytes, bool skipChecksum)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (skipChecksum && i == 2)
            continue;
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (bytes.size() % 2)
        sum += static_cast<std::uint32_t>(bytes.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

TEST(TraceSocketTest, EveryProbeOfATraceHasOneChecksum)
{
    struct Case {
        TraceMethod method;
        int family;
    };
    for (const Case c : {Case{TraceMethod::IcmpRaw, AF_INET}, Case{TraceMethod::IcmpDatagram, AF_INET},
                         Case{TraceMethod::IcmpDatagram, AF_INET6}, Case{TraceMethod::IcmpRaw, AF_INET6},
                         Case{TraceMethod::Udp, AF_INET}, Case{TraceMethod::Udp, AF_INET6}}) {
        SCOPED_TRACE(std::string(traceMethodName(c.method)) + (c.family == AF_INET6 ? " v6" : " v4"));
        const Bytes first = TraceSocket::probeBytes(c.method, c.family, 0x1234, 0);
        for (const std::uint16_t sequence : {1, 2, 90, 0x7fff, 0xfffe, 0xffff}) {
            const Bytes probe = TraceSocket::probeBytes(c.method, c.family, 0x1234, sequence);
            ASSERT_EQ(probe.size(), first.size());
            // What the kernel sums for the checksum it fills in (and what we
            // fill in on a raw IPv4 socket) stays the same.
            const bool icmp = c.method != TraceMethod::Udp;
            EXPECT_EQ(wordSum(probe, icmp), wordSum(first, icmp)) << sequence;
            if (icmp) {
                EXPECT_EQ(probe[2] << 8 | probe[3], first[2] << 8 | first[3]) << sequence;
            }
        }
    }
}

TEST(TraceSocketTest, RawIpv4ProbeIsAValidEchoRequestWithItsSequence)
{
    const Bytes probe = TraceSocket::probeBytes(TraceMethod::IcmpRaw, AF_INET, 0xbeef, 0x0102);
    EXPECT_EQ(IcmpEchoMessage::checksum(probe.data(), probe.size()), 0);
    const auto parsed = IcmpEchoMessage::parse(probe.data(), probe.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, IcmpEchoMessage::kEchoRequest);
    EXPECT_EQ(parsed->identifier, 0xbeef);
    EXPECT_EQ(parsed->sequence, 0x0102);
}

}  // namespace
