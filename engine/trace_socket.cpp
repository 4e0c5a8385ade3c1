/*
 * Builds and reads the probes of a path trace over one socket: an ICMP echo on a datagram or raw
 * socket, or a UDP datagram. open() picks and configures the socket. send() sets the hop limit and
 * sends a probe whose sequence number comes back in any answer, and drain() gathers the answers
 * without blocking. Datagram sockets hear of routers through the kernel's error queue, which
 * quotes the probe. A raw socket sees the ICMP errors itself and checks that the quoted packet is
 * its own request to this destination.
 */
#include "engine/trace_socket.h"

#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "engine/icmp_echo_message.h"
#include "engine/icmp_socket.h"
#include "engine/receive_stamp.h"

namespace {

// ICMP type numbers for IPv4 and ICMPv6, and the IP protocol numbers of ICMP and ICMPv6, used to
// classify answers and check quoted headers.
constexpr std::uint8_t kTimeExceeded4 = 11;
constexpr std::uint8_t kUnreachable4 = 3;
constexpr std::uint8_t kTimeExceeded6 = 3;
constexpr std::uint8_t kUnreachable6 = 1;
constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::uint8_t kNextHeaderIcmp6 = 58;
constexpr char kMark[] = "TVtrace!";
constexpr std::size_t kMarkLength = sizeof kMark - 1;

std::uint16_t be16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

void putBe16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Compares only the addresses, never ports: IPv4 by its 32-bit address, any other family by the 16
// bytes of an IPv6 address.
bool sameAddress(const sockaddr_storage& a, const SocketAddress& b)
{
    if (a.ss_family != b.family())
        return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b.storage).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b.storage).sin6_addr, sizeof(in6_addr)) == 0;
}

// Opens a non-blocking, close-on-exec socket of the kind the method names. Auto has no socket of
// its own and gets -1, since open() resolves it before calling here.
int openKind(int family, TraceMethod method)
{
    const bool v6 = family == AF_INET6;
    const int icmp = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    switch (method) {
    case TraceMethod::IcmpDatagram:
        return ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, icmp);
    case TraceMethod::IcmpRaw:
        return ::socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, icmp);
    case TraceMethod::Udp: return ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    case TraceMethod::Auto: break;
    }
    return -1;
}

}  // namespace

// With an ICMP header, the type is at 0, the identifier at 4 and the sequence at 6, then the
// sequence's complement and the marker. A UDP probe has no header, so the sequence is at 0 and its
// complement at 2. Example: sequence 5 gives 0x0005 followed by 0xFFFA.
Bytes TraceSocket::probeBytes(TraceMethod method, int family, std::uint16_t identifier, std::uint16_t sequence)
{
    const std::size_t header = method == TraceMethod::Udp ? 0 : IcmpEchoMessage::kHeaderLength;
    Bytes bytes(header + 4 + kMarkLength, 0);
    if (header) {
        bytes[0] = family == AF_INET6 ? ICMP6_ECHO_REQUEST : IcmpEchoMessage::kEchoRequest;
        putBe16(bytes, 4, identifier);
    }
    const std::size_t sequenceAt = header ? 6 : 0;
    putBe16(bytes, sequenceAt, sequence);
    putBe16(bytes, header ? header : 2, static_cast<std::uint16_t>(~sequence));
    std::memcpy(bytes.data() + header + 4, kMark, kMarkLength);
    // Only a raw IPv4 socket leaves the checksum to us; the kernel fills it
    // in for the others (for ICMPv6 it covers both addresses as well).
    if (method == TraceMethod::IcmpRaw && family == AF_INET)
        putBe16(bytes, 2, IcmpEchoMessage::checksum(bytes.data(), bytes.size()));
    return bytes;
}

TraceSocket::TraceSocket(UniqueFd fd, TraceMethod method, const SocketAddress& destination)
    : fd_(std::move(fd)), method_(method), destination_(destination)
{
}

std::optional<TraceSocket> TraceSocket::open(const SocketAddress& destination, TraceMethod method)
{
    const int family = destination.family();
    // Tries datagram ICMP, then raw ICMP, then UDP, and keeps the first that opens and configures;
    // nullopt only when all three fail.
    if (method == TraceMethod::Auto) {
        for (const TraceMethod each : {TraceMethod::IcmpDatagram, TraceMethod::IcmpRaw, TraceMethod::Udp})
            if (auto opened = open(destination, each))
                return opened;
        return std::nullopt;
    }
    UniqueFd fd(openKind(family, method));
    if (!fd)
        return std::nullopt;
    TraceSocket socket(std::move(fd), method, destination);
    const int on = 1;
    // Round trips run to the kernel's arrival stamps, errors and replies alike.
    ReceiveStamp::enable(socket.fd());
    // Datagram sockets ask for the error queue, so that router errors about probes come back to
    // them. A raw socket instead gets a random identifier and a type filter.
    if (method != TraceMethod::IcmpRaw) {
        if (family == AF_INET6)
            ::setsockopt(socket.fd(), SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
        else
            ::setsockopt(socket.fd(), SOL_IP, IP_RECVERR, &on, sizeof on);
        // Bound now: one source port (UDP) or identifier (ICMP) for the whole trace.
        sockaddr_storage any{};
        // The zero-filled address is the wildcard with port zero, so the kernel picks the port at
        // bind time, before the first send.
        any.ss_family = static_cast<sa_family_t>(family);
        const socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&any), length) != 0)
            return std::nullopt;
    } else {
        std::random_device random;
        // Raw ICMP sockets receive every ICMP message, so this identifier tells this trace's
        // packets apart from others.
        socket.identifier_ = static_cast<std::uint16_t>(random());
        if (family == AF_INET6) {
            icmp6_filter filter{};
            ICMP6_FILTER_SETBLOCKALL(&filter);
            for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_TIME_EXCEEDED})
                ICMP6_FILTER_SETPASS(type, &filter);
            ::setsockopt(socket.fd(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        } else {
            icmp_filter filter{};
            // The bits of the raw IPv4 filter mark the types to drop, so the complement lets only
            // echo replies, unreachables and time-exceeded through.
            filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED));
            ::setsockopt(socket.fd(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        }
    }
    return socket;
}

int TraceSocket::send(int ttl, std::uint16_t sequence)
{
    const int family = destination_.family();
    // The hop limit is set for each probe, so successive sends can reach different routers. If
    // setting it fails, errno is returned without sending.
    if (family == AF_INET6 ? ::setsockopt(fd(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) != 0
                           : ::setsockopt(fd(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        return errno;
    const Bytes bytes = probeBytes(method_, family, identifier_, sequence);
    SocketAddress to = destination_;
    if (method_ == TraceMethod::Udp) {
        if (family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(to.storage).sin6_port = htons(kUdpPort);
        else
            reinterpret_cast<sockaddr_in&>(to.storage).sin_port = htons(kUdpPort);
    }
    // An error about an earlier probe is also kept as the socket's pending
    // error, which a send returns instead of sending: take it first, and
    // again when one came in between.
    for (int attempt = 0;; ++attempt) {
        // Reading SO_ERROR clears the pending error; the value read is not used.
        int pending = 0;
        socklen_t length = sizeof pending;
        ::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &pending, &length);
        if (::sendto(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, to.get(), to.length) >= 0)
            return 0;
        // Makes at most four sends in all, retrying only for the errno values an earlier probe's
        // ICMP error can leave pending. Any other failure returns at once.
        if (attempt >= 3 || (errno != EHOSTUNREACH && errno != ENETUNREACH && errno != ECONNREFUSED &&
                             errno != EPROTO && errno != EACCES))
            return errno;
    }
}

bool TraceSocket::isDestination(const sockaddr_storage& address) const { return sameAddress(address, destination_); }

// Error-queue entries come first for datagram sockets, then ordinary replies; a raw socket reads
// replies only.
std::vector<TraceAnswer> TraceSocket::drain()
{
    std::vector<TraceAnswer> out;
    if (method_ != TraceMethod::IcmpRaw)
        readErrors(out);
    readReplies(out);
    return out;
}

// An error about a probe, queued on a datagram socket: the kernel hands back
// the probe as we sent it (ICMP header and payload, or the UDP payload) and
// who sent the error.
void TraceSocket::readErrors(std::vector<TraceAnswer>& out)
{
    const bool v6 = destination_.family() == AF_INET6;
    // The quoted probe holds its sequence at offset 0 for UDP and at 6 for an ICMP echo, as
    // probeBytes lays them out.
    const std::size_t sequenceAt = method_ == TraceMethod::Udp ? 0 : 6;
    while (const auto entry = readErrorQueueEntry(fd(), v6 ? SOL_IPV6 : SOL_IP, v6 ? IPV6_RECVERR : IP_RECVERR)) {
        // Skips entries without an extended error record, entries whose quote is too short to hold
        // the sequence, and entries not from ICMP.
        if (!entry->hasRecord || entry->quotedLength < sequenceAt + 2 ||
            entry->origin != (v6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP))
            continue;  // raised here (no route, message too long): nothing about the path
        TraceAnswer answer;
        answer.stamped = entry->stamped;
        answer.sequence = be16(entry->quoted + sequenceAt);
        answer.from = entry->offender;
        answer.type = entry->type;
        answer.code = entry->code;
        answer.timeExceeded = entry->type == (v6 ? kTimeExceeded6 : kTimeExceeded4);
        // An unreachable counts as the destination's answer only when the destination itself sent
        // it; one from a router on the way does not.
        answer.fromDestination = !answer.timeExceeded && isDestination(entry->offender) &&
                                 entry->type == (v6 ? kUnreachable6 : kUnreachable4);
        out.push_back(answer);
    }
}

void TraceSocket::readReplies(std::vector<TraceAnswer>& out)
{
    const bool v6 = destination_.family() == AF_INET6;
    std::uint8_t buffer[1500];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ReceiveStamp::Received received = ReceiveStamp::receive(
            fd(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        const ssize_t n = received.size;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Any errno other than would-block ends the drain, after one more pass over the error
            // queue for a datagram socket.
            if (errno != EAGAIN && errno != EWOULDBLOCK && method_ != TraceMethod::IcmpRaw)
                readErrors(out);  // an error came in between
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        TraceAnswer answer;
        answer.stamped = received.at;
        answer.from = from;
        if (method_ == TraceMethod::Udp)
            continue;  // a service answered on the port: the error queue speaks for the probes
        const std::uint8_t* message = buffer;
        std::size_t length = size;
        if (method_ == TraceMethod::IcmpRaw && !v6) {
            // A raw IPv4 socket hands over the IP header as well.
            const std::size_t header = ipv4HeaderLength(buffer, size);
            if (header == 0)
                continue;
            message += header;
            length -= header;
        }
        if (length < IcmpEchoMessage::kHeaderLength)
            continue;
        answer.type = message[0];
        answer.code = message[1];
        const std::uint8_t reply = v6 ? ICMP6_ECHO_REPLY : IcmpEchoMessage::kEchoReply;
        if (answer.type == reply) {
            if (!isDestination(from) || (method_ == TraceMethod::IcmpRaw && be16(message + 4) != identifier_))
                continue;
            answer.sequence = be16(message + 6);
            answer.fromDestination = true;
            out.push_back(answer);
            continue;
        }
        // A datagram socket gets its ICMP errors through the error queue, so only a raw socket
        // goes on to parse them here.
        if (method_ != TraceMethod::IcmpRaw)
            continue;
        // A raw socket sees the errors themselves: the quoted packet must be
        // one of our requests to this destination.
        const std::uint8_t* inner = message + IcmpEchoMessage::kHeaderLength;
        const std::size_t innerLength = length - IcmpEchoMessage::kHeaderLength;
        const std::uint8_t* request = nullptr;
        if (v6) {
            if (answer.type != kTimeExceeded6 && answer.type != kUnreachable6)
                continue;
            // The quoted IPv6 packet needs its 40-byte header and the 8-byte echo header. Byte 6
            // is the next-header field and bytes 24 to 39 are the destination address.
            if (innerLength < 40 + 8 || inner[6] != kNextHeaderIcmp6 ||
                std::memcmp(inner + 24, &reinterpret_cast<const sockaddr_in6&>(destination_.storage).sin6_addr,
                            16) != 0)
                continue;
            request = inner + 40;
        } else {
            if (answer.type != kTimeExceeded4 && answer.type != kUnreachable4)
                continue;
            const std::size_t header = ipv4HeaderLength(inner, innerLength);
            // In the quoted IPv4 packet, byte 9 is the protocol and bytes 16 to 19 are the
            // destination address. The 8 bytes after the header hold the echo header.
            if (header == 0 || innerLength < header + 8 || inner[9] != kProtocolIcmp ||
                std::memcmp(inner + 16, &reinterpret_cast<const sockaddr_in&>(destination_.storage).sin_addr, 4) != 0)
                continue;
            request = inner + header;
        }
        // The quoted request's identifier must be this socket's; its sequence then names the probe
        // that was answered.
        if (be16(request + 4) != identifier_)
            continue;
        answer.sequence = be16(request + 6);
        answer.timeExceeded = answer.type == (v6 ? kTimeExceeded6 : kTimeExceeded4);
        // A raw socket sees the error's sender directly, so an unreachable from the destination
        // marks the end of the path.
        answer.fromDestination = !answer.timeExceeded && isDestination(from);
        out.push_back(answer);
    }
}
