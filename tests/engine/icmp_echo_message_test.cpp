/*
 * Tests IcmpEchoMessage: building an echo request (an 8-byte header plus a fixed 47-byte payload)
 * and its checksum, parsing the 8-byte header, which types count as errors, and how
 * ipv4HeaderLength reads the header-length field.
 */
#include "engine/icmp_echo_message.h"

#include <gtest/gtest.h>

TEST(IcmpEchoMessage, RequestLayoutAndChecksum)
{
    const Bytes m = IcmpEchoMessage::request(0x1234, 0xBEEF);
    // Type 8 (echo request) with code 0; identifier and sequence are big-endian in bytes 4 to 7.
    ASSERT_EQ(m.size(), 8u + 47u);
    EXPECT_EQ(m[0], 8);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[4], 0x12);
    EXPECT_EQ(m[5], 0x34);
    EXPECT_EQ(m[6], 0xBE);
    EXPECT_EQ(m[7], 0xEF);
    EXPECT_EQ(std::string(m.begin() + 8, m.end()), "Tellurivane0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // A correct checksum makes the sum over the whole message come out as zero.
    EXPECT_EQ(IcmpEchoMessage::checksum(m.data(), m.size()), 0);
}

TEST(IcmpEchoMessage, ParsesHeadersAndRejectsShortInput)
{
    const std::uint8_t reply[] = {0, 0, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04};
    const auto m = IcmpEchoMessage::parse(reply, sizeof reply);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, IcmpEchoMessage::kEchoReply);
    EXPECT_EQ(m->identifier, 0x0102);
    EXPECT_EQ(m->sequence, 0x0304);
    // Seven bytes, one short of the header, are rejected.
    EXPECT_FALSE(IcmpEchoMessage::parse(reply, 7));

    struct Case {
        std::uint8_t type;
        bool error;
    };
    // Types 3, 4, 11 and 12 (unreachable, source quench, time exceeded, parameter problem) are
    // errors; echo reply, echo request and redirect are not.
    for (auto c : {Case{0, false}, Case{8, false}, Case{3, true}, Case{4, true}, Case{11, true}, Case{12, true},
                   Case{5, false}})
        EXPECT_EQ(IcmpEchoMessage{c.type}.isError(), c.error) << int(c.type);
}

TEST(IcmpEchoMessage, Ipv4HeaderLength)
{
    std::uint8_t header[60] = {};
    // The high nibble is the version and the low nibble the header length in 4-byte words: 0x45
    // gives 20 and 0x4F gives 60. Any rejected header gives 0.
    header[0] = 0x45;
    EXPECT_EQ(ipv4HeaderLength(header, 20), 20u);
    header[0] = 0x4F;
    EXPECT_EQ(ipv4HeaderLength(header, 60), 60u);
    EXPECT_EQ(ipv4HeaderLength(header, 40), 0u) << "longer than the data";
    header[0] = 0x44;
    EXPECT_EQ(ipv4HeaderLength(header, 60), 0u) << "IHL below 5";
    header[0] = 0x65;
    EXPECT_EQ(ipv4HeaderLength(header, 60), 0u) << "not IPv4";
}
