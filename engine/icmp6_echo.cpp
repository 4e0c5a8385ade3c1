/*
 * Builds ICMPv6 echo requests and decodes what comes back for the echo hub. read() turns a
 * received message into News about one of our requests: a reply, or an error that quotes a
 * request. errorOutcome() and isLocalAddress() decide whether such an error counts as a timeout or
 * a failure. readQueuedError() does the same for an entry of a datagram socket's error queue,
 * where the kernel supplies the origin and the offender instead of the whole message.
 */
#include "engine/icmp6_echo.h"

#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <sys/socket.h>

#include <cstring>

#include "engine/byte_writer.h"
#include "engine/icmp_echo_message.h"
#include "engine/icmp_socket.h"

namespace icmp6 {

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kIpv6Header = 40;
constexpr std::uint8_t kNextHeaderIcmp6 = 58;

// Network byte order: the high byte first.
std::uint16_t u16At(const std::uint8_t* data) { return static_cast<std::uint16_t>(data[0] << 8 | data[1]); }

// Only these types carry a quoted datagram; requests and other messages are skipped.
bool isError(std::uint8_t type) { return type >= 1 && type <= 4; }

}  // namespace

Bytes echoRequest(std::uint16_t identifier, std::uint16_t sequence)
{
    ByteWriter w;
    // The checksum stays 0; the kernel fills it in.
    w.u8(kEchoRequest).u8(0).u16(0).u16(identifier).u16(sequence);
    Bytes bytes = w.take();
    bytes.insert(bytes.end(), IcmpEchoMessage::kPayload.begin(), IcmpEchoMessage::kPayload.end());
    return bytes;
}

std::optional<News> read(const std::uint8_t* data, std::size_t size, const in6_addr& sender)
{
    if (data == nullptr || size < kHeader)
        return std::nullopt;
    News news;
    if (data[0] == kEchoReply) {
        news.reply = true;
        news.identifier = u16At(data + 4);
        news.sequence = u16At(data + 6);
        // A reply's sender is the address the request went to, so the hub can match the two.
        news.destination = sender;
        return news;
    }
    if (!isError(data[0]))
        return std::nullopt;
    // The quoted datagram: its IPv6 header, then (without extension
    // headers, which an echo request of ours never carries) our request.
    const std::uint8_t* quoted = data + kHeader;
    const std::size_t quotedSize = size - kHeader;
    // Needs the 40-byte header plus our 8-byte echo header, IP version 6, and ICMPv6 directly as
    // the next header.
    if (quotedSize < kIpv6Header + kHeader || (quoted[0] >> 4) != 6 || quoted[6] != kNextHeaderIcmp6)
        return std::nullopt;
    const std::uint8_t* request = quoted + kIpv6Header;
    if (request[0] != kEchoRequest)
        return std::nullopt;
    news.type = data[0];
    news.code = data[1];
    news.identifier = u16At(request + 4);
    news.sequence = u16At(request + 6);
    // The destination is the 16 bytes at offset 24 of the quoted header.
    std::memcpy(&news.destination, quoted + 24, sizeof news.destination);
    return news;
}

IcmpOutcome errorOutcome(std::uint8_t type, std::uint8_t code, bool fromThisMachine)
{
    // Type 1, code 0 means no route and code 3 means address unreachable; only when this machine
    // raises them do they count as a timeout.
    const bool noOneThere = type == 1 && (code == 0 || code == 3);
    return noOneThere && fromThisMachine ? IcmpOutcome::Timeout : IcmpOutcome::Error;
}

bool isLocalAddress(const in6_addr& address)
{
    if (IN6_IS_ADDR_LOOPBACK(&address))
        return true;
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, the offender counts as remote, so the error stays an
    // error.
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET6)
            found = IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, &address);
    }
    ::freeifaddrs(list);
    return found;
}

std::optional<QueuedError> readQueuedError(int fd)
{
    const auto entry = readErrorQueueEntry(fd, SOL_IPV6, IPV6_RECVERR);
    if (!entry)
        return std::nullopt;
    QueuedError out;
    out.destination = reinterpret_cast<const sockaddr_in6*>(&entry->destination)->sin6_addr;
    // The queued bytes are the echo request the error is about.
    if (entry->quotedLength >= kHeader && entry->quoted[0] == kEchoRequest) {
        out.sequence = u16At(entry->quoted + 6);
        out.quotesRequest = true;
    }
    // Without an extended record, the outcome keeps its default, Error.
    if (!entry->hasRecord)
        return out;
    if (entry->origin == SO_EE_ORIGIN_LOCAL) {
        // A local failure is classed by its errno; other origins keep Error.
        out.outcome = localIcmpFailure(static_cast<int>(entry->error));
    } else if (entry->origin == SO_EE_ORIGIN_ICMP6) {
        const auto* offender = reinterpret_cast<const sockaddr_in6*>(&entry->offender);
        out.outcome = errorOutcome(entry->type, entry->code, isLocalAddress(offender->sin6_addr));
    }
    return out;
}

}  // namespace icmp6
