/*
 * Tests the ICMP classifier for what a raw socket reads. The outcome is Reply, Error or Timeout;
 * nullopt means the packet is not about our echo, so waiting goes on. Packets are built by hand.
 * ipHeader makes a 20-byte IPv4 header. rawError wraps an ICMP error around a quoted copy of our
 * IP header and the first 8 bytes of our echo request. The tests also cover the loopback check and
 * connectFailureStatus from tcp_connect.
 */
#include "engine/icmp_reply_classifier.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "engine/byte_writer.h"
#include "engine/icmp_echo_message.h"
#include "engine/tcp_connect.h"

namespace {

std::uint32_t ip(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    // s_addr is in network byte order, and ipHeader copies its bytes as they lie in memory, so
    // addresses reach the header in wire order.
    return a.s_addr;
}

// A 20-byte IPv4 header from source to destination, protocol ICMP.
Bytes ipHeader(std::uint32_t source, std::uint32_t destination)
{
    // Version and length 0x45, total length and checksum left at zero, TTL 64, protocol 1 (ICMP).
    Bytes h = ByteWriter().u8(0x45).u8(0).u16(0).u32(0).u8(64).u8(1).u16(0).take();
    const auto* s = reinterpret_cast<const std::uint8_t*>(&source);
    const auto* d = reinterpret_cast<const std::uint8_t*>(&destination);
    h.insert(h.end(), s, s + 4);
    h.insert(h.end(), d, d + 4);
    return h;
}

const std::uint32_t kUs = ip("10.0.0.1");
const std::uint32_t kTarget = ip("10.0.0.9");
const std::uint32_t kRouter = ip("192.0.2.1");
// Identifier 0x1234, sequence 7, sent to kTarget.
const IcmpEchoIdentity kEcho{0x1234, 7, kTarget};

bool onlyUsIsLocal(std::uint32_t address) { return address == kUs; }

// What a raw socket reads: [IP sender -> us][ICMP error][quoted IP us -> target][our echo header]
Bytes rawError(std::uint32_t sender, std::uint8_t type, std::uint8_t code, std::uint16_t sequence = 7)
{
    Bytes m = ipHeader(sender, kUs);
    // The error's type and code, then a zero checksum and four unused bytes.
    const Bytes error = ByteWriter().u8(type).u8(code).u16(0).u32(0).take();
    const Bytes quotedIp = ipHeader(kUs, kTarget);
    const Bytes request = IcmpEchoMessage::request(kEcho.identifier, sequence);
    m.insert(m.end(), error.begin(), error.end());
    m.insert(m.end(), quotedIp.begin(), quotedIp.end());
    // Only the echo header, holding identifier and sequence, is quoted.
    m.insert(m.end(), request.begin(), request.begin() + 8);
    return m;
}

}  // namespace

TEST(IcmpReplyClassifier, UnreachableFromOurOwnMachineMeansNoAnswer)
{
    struct Case {
        const char* what;
        std::uint32_t sender;
        std::uint8_t type, code;
        IcmpOutcome outcome;
    };
    // Unreachable codes 0 and 1 from a local address mean our own kernel found no way out, which
    // reads as no answer (Timeout). The same message from a router or from the target is an Error,
    // and so is code 13 or a time-exceeded message, even from us.
    const Case cases[] = {
        {"our kernel: neighbour lookup failed", kUs, 3, 1, IcmpOutcome::Timeout},
        {"our kernel: no route", kUs, 3, 0, IcmpOutcome::Timeout},
        {"our kernel, on loopback", ip("127.0.0.1"), 3, 1, IcmpOutcome::Timeout},
        {"a router: host unreachable", kRouter, 3, 1, IcmpOutcome::Error},
        {"the target: host unreachable", kTarget, 3, 1, IcmpOutcome::Error},
        {"our kernel: admin prohibited", kUs, 3, 13, IcmpOutcome::Error},
        {"a router: time exceeded", kRouter, 11, 0, IcmpOutcome::Error},
    };
    // Loopback counts as our own machine here.
    const LocalAddressTest isLocal = [](std::uint32_t a) { return onlyUsIsLocal(a) || a == ip("127.0.0.1"); };
    for (const auto& c : cases) {
        EXPECT_EQ(unreachableOutcome(c.type, c.code, c.sender, isLocal), c.outcome) << c.what;
        const Bytes m = rawError(c.sender, c.type, c.code);
        // The rule applied directly and the full packet path must agree.
        EXPECT_EQ(classifyRawIcmp(m.data(), m.size(), c.sender, kEcho, isLocal), c.outcome) << c.what;
    }
}

TEST(IcmpReplyClassifier, RawSocketSettlesOnlyOnOurReplyOrAnErrorAboutOurRequest)
{
    Bytes reply = ipHeader(kTarget, kUs);
    const Bytes echo = IcmpEchoMessage::request(kEcho.identifier, kEcho.sequence);
    reply.insert(reply.end(), echo.begin(), echo.end());
    // Byte 20 is the ICMP type just after the IP header; the request's type 8 becomes a reply.
    reply[20] = IcmpEchoMessage::kEchoReply;
    EXPECT_EQ(classifyRawIcmp(reply.data(), reply.size(), kTarget, kEcho, onlyUsIsLocal), IcmpOutcome::Reply);
    EXPECT_EQ(classifyRawIcmp(reply.data(), reply.size(), kRouter, kEcho, onlyUsIsLocal), std::nullopt)
        << "a reply from another address";

    // Sequence 8 instead of 7: an error about some other request.
    const Bytes otherSequence = rawError(kUs, 3, 1, 8);
    EXPECT_EQ(classifyRawIcmp(otherSequence.data(), otherSequence.size(), kUs, kEcho, onlyUsIsLocal), std::nullopt);
    const Bytes full = rawError(kUs, 3, 1);
    // Every truncated length, from 0 to one byte short of full, gives nullopt.
    for (std::size_t cut = 0; cut < full.size(); ++cut)
        EXPECT_EQ(classifyRawIcmp(full.data(), cut, kUs, kEcho, onlyUsIsLocal), std::nullopt) << cut << " bytes";
}

TEST(IcmpReplyClassifier, LoopbackIsLocalAndADocumentationAddressIsNot)
{
    EXPECT_TRUE(isLocalIpv4Address(ip("127.0.0.1")));
    EXPECT_TRUE(isLocalIpv4Address(ip("127.1.2.3")));
    EXPECT_FALSE(isLocalIpv4Address(ip("192.0.2.77")));
}

TEST(TcpConnect, FailureMeaningByErrno)
{
    // A refusal or reset is Refused; unreachable, timed-out and down hosts are Timeout; local
    // failures such as EACCES and EADDRNOTAVAIL are Error.
    const std::pair<int, ProbeStatus> cases[] = {
        {ECONNREFUSED, ProbeStatus::Refused}, {ECONNRESET, ProbeStatus::Refused},
        {EHOSTUNREACH, ProbeStatus::Timeout}, {ENETUNREACH, ProbeStatus::Timeout},
        {ETIMEDOUT, ProbeStatus::Timeout},    {EHOSTDOWN, ProbeStatus::Timeout},
        {EACCES, ProbeStatus::Error},         {EADDRNOTAVAIL, ProbeStatus::Error},
    };
    for (const auto& [error, status] : cases)
        EXPECT_EQ(connectFailureStatus(error), status) << error;
}
