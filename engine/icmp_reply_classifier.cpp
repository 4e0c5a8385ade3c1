/*
 * Turns one raw ICMP message into an outcome for one echo. readRawIcmp() strips the IPv4 header
 * and takes identifier, sequence and address from a reply or from the request an error quotes.
 * classifyRawIcmp() matches these against the echo sent and maps errors through
 * unreachableOutcome(). classifyDatagramIcmp() checks a headerless datagram reply, and
 * isLocalIpv4Address() serves as the local test.
 */
#include "engine/icmp_reply_classifier.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "engine/icmp_echo_message.h"

namespace {

constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kNetUnreachable = 0;
constexpr std::uint8_t kHostUnreachable = 1;

}  // namespace

IcmpOutcome unreachableOutcome(std::uint8_t type, std::uint8_t code, std::uint32_t sender,
                               const LocalAddressTest& isLocal)
{
    const bool unreachable = type == kDestinationUnreachable && (code == kNetUnreachable || code == kHostUnreachable);
    // An empty isLocal is tested before being called, so without it every error is Error.
    return unreachable && isLocal && isLocal(sender) ? IcmpOutcome::Timeout : IcmpOutcome::Error;
}

std::optional<IcmpEchoNews> readRawIcmp(const std::uint8_t* data, std::size_t size, std::uint32_t sender)
{
    const std::size_t ipLength = ipv4HeaderLength(data, size);
    if (ipLength == 0)
        return std::nullopt;
    const auto message = IcmpEchoMessage::parse(data + ipLength, size - ipLength);
    if (!message)
        return std::nullopt;
    IcmpEchoNews news;
    if (message->type == IcmpEchoMessage::kEchoReply) {
        news.reply = true;
        news.identifier = message->identifier;
        news.sequence = message->sequence;
        // A reply's sender stands in for the destination, so classifyRawIcmp() can compare it with
        // where the request went.
        news.destination = sender;
        return news;
    }
    if (!message->isError())
        return std::nullopt;  // echo requests (ours on loopback, or anyone's) and the like
    // After the error's own header: the IP header of our request and the
    // first 8 bytes of its ICMP header.
    const std::uint8_t* quoted = data + ipLength + IcmpEchoMessage::kHeaderLength;
    // This cannot wrap, since parse() above succeeded and so at least 8 bytes follow the outer IP
    // header.
    const std::size_t quotedSize = size - ipLength - IcmpEchoMessage::kHeaderLength;
    const std::size_t quotedIpLength = ipv4HeaderLength(quoted, quotedSize);
    if (quotedIpLength == 0)
        return std::nullopt;
    const auto original = IcmpEchoMessage::parse(quoted + quotedIpLength, quotedSize - quotedIpLength);
    // Errors about other traffic, such as quoted UDP or TCP, give nothing.
    if (!original || original->type != IcmpEchoMessage::kEchoRequest)
        return std::nullopt;
    news.type = message->type;
    news.code = message->code;
    news.identifier = original->identifier;
    news.sequence = original->sequence;
    // quotedIpLength is at least 20 and within quotedSize, so these four bytes lie inside the
    // quoted header.
    std::memcpy(&news.destination, quoted + 16, sizeof news.destination);  // offset 16 of the quoted IP header
    return news;
}

std::optional<IcmpOutcome> classifyRawIcmp(const std::uint8_t* data, std::size_t size, std::uint32_t sender,
                                           const IcmpEchoIdentity& echo, const LocalAddressTest& isLocal)
{
    const auto news = readRawIcmp(data, size, sender);
    if (!news || news->identifier != echo.identifier || news->sequence != echo.sequence ||
        news->destination != echo.destination)
        return std::nullopt;
    if (news->reply)
        return IcmpOutcome::Reply;
    // Type 3 code 1 from a local address gives Timeout; code 3, or a sender that is not local,
    // gives Error.
    return unreachableOutcome(news->type, news->code, sender, isLocal);
}

std::optional<IcmpOutcome> classifyDatagramIcmp(const std::uint8_t* data, std::size_t size,
                                                const IcmpEchoIdentity& echo)
{
    const auto reply = IcmpEchoMessage::parse(data, size);
    if (reply && reply->type == IcmpEchoMessage::kEchoReply && reply->identifier == echo.identifier &&
        reply->sequence == echo.sequence)
        return IcmpOutcome::Reply;
    return std::nullopt;
}

bool isLocalIpv4Address(std::uint32_t address)
{
    if ((ntohl(address) >> 24) == 127)
        return true;
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, the address counts as not local, so its unreachable
    // errors become Error.
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // The loop stops at the first match, and the list is freed on every path after a successful
    // getifaddrs().
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
            found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address;
    }
    ::freeifaddrs(list);
    return found;
}
