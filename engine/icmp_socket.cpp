#include "engine/icmp_socket.h"

#include <linux/errqueue.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/icmp_echo_message.h"
#include "engine/socket_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads messages until settle() decides the exchange or the deadline passes.
// settle(message, size, sender) returns the outcome, or nothing to keep
// waiting; on Reply the round trip since sent is stored. A failed read goes
// to failed(errno), which decides the exchange.
template <typename Settle, typename Failed>
IcmpSocket::Outcome receiveUntilSettled(int fd, const Deadline& deadline, Clock::time_point sent,
                                        std::chrono::microseconds& roundTrip, Settle settle, Failed failed)
{
    std::uint8_t buffer[1024];
    for (;;) {
        const WaitResult waited = waitFor(fd, POLLIN, deadline);
        if (waited == WaitResult::TimedOut)
            return IcmpSocket::Outcome::Timeout;
        if (waited == WaitResult::Failed)
            return IcmpSocket::Outcome::Error;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (isTransientSocketError(errno))
                continue;
            return failed(errno);
        }
        if (const std::optional<IcmpSocket::Outcome> settled = settle(buffer, static_cast<std::size_t>(n), from)) {
            if (*settled == IcmpSocket::Outcome::Reply)
                roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
            return *settled;
        }
    }
}

// On a datagram socket with IP_RECVERR an ICMP error about our request makes
// the read fail; the error queue says who sent it and what it was.
IcmpSocket::Outcome queuedErrorOutcome(int fd, int error)
{
    const auto queued = readQueuedIcmpError(fd);
    return queued ? queued->outcome : localIcmpFailure(error);
}

}  // namespace

// Every echo of the process gets its own sequence number, so that checks
// running side by side on raw sockets (which all see every reply) can tell
// their replies apart.
std::uint16_t nextIcmpSequence()
{
    static std::atomic<std::uint16_t> sequence{static_cast<std::uint16_t>(::getpid())};
    return sequence.fetch_add(1, std::memory_order_relaxed);
}

// A send or connect that fails at once because this machine knows no way to
// the address (no route, a neighbour lookup that failed just now) means no
// one can answer; anything else is an error.
IcmpOutcome localIcmpFailure(int error)
{
    return error == EHOSTUNREACH || error == ENETUNREACH ? IcmpOutcome::Timeout : IcmpOutcome::Error;
}

std::optional<ErrorQueueEntry> readErrorQueueEntry(int fd, int level, int type)
{
    ErrorQueueEntry entry;
    char control[512];
    iovec data{entry.quoted, sizeof entry.quoted};
    msghdr message{};
    message.msg_name = &entry.destination;
    message.msg_namelen = sizeof entry.destination;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    entry.quotedLength = std::min(static_cast<std::size_t>(n), sizeof entry.quoted);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec at{};
            std::memcpy(&at, CMSG_DATA(c), sizeof at);
            const auto sinceEpoch = std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
            entry.stamped = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
            continue;
        }
        if (c->cmsg_level != level || c->cmsg_type != type || entry.hasRecord)
            continue;
        sock_extended_err record{};
        std::memcpy(&record, CMSG_DATA(c), sizeof record);
        entry.hasRecord = true;
        entry.origin = record.ee_origin;
        entry.type = record.ee_type;
        entry.code = record.ee_code;
        entry.error = record.ee_errno;
        // The offender address follows the record inside the same message.
        const auto* inPlace = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        const std::size_t offenderLength =
            level == SOL_IPV6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        std::memcpy(&entry.offender, SO_EE_OFFENDER(inPlace), offenderLength);
    }
    return entry;
}

std::optional<QueuedIcmpError> readQueuedIcmpError(int fd)
{
    const auto entry = readErrorQueueEntry(fd, SOL_IP, IP_RECVERR);
    if (!entry)
        return std::nullopt;
    QueuedIcmpError out;
    out.destination = reinterpret_cast<const sockaddr_in*>(&entry->destination)->sin_addr.s_addr;
    // The queued bytes are the echo request the error is about.
    if (const auto request = IcmpEchoMessage::parse(entry->quoted, entry->quotedLength);
        request && request->type == IcmpEchoMessage::kEchoRequest) {
        out.sequence = request->sequence;
        out.quotesRequest = true;
    }
    if (!entry->hasRecord)
        return out;
    if (entry->origin == SO_EE_ORIGIN_LOCAL) {
        out.outcome = localIcmpFailure(static_cast<int>(entry->error));
    } else if (entry->origin == SO_EE_ORIGIN_ICMP) {
        const auto* offender = reinterpret_cast<const sockaddr_in*>(&entry->offender);
        out.outcome = unreachableOutcome(entry->type, entry->code, offender->sin_addr.s_addr, isLocalIpv4Address);
    }
    return out;
}

std::optional<IcmpSocket> IcmpSocket::open(int family)
{
    const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
    if (fd)
        return IcmpSocket(std::move(fd), Kind::Datagram);
    fd.reset(::socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
    if (fd)
        return IcmpSocket(std::move(fd), Kind::Raw);
    return std::nullopt;
}

IcmpSocket::Outcome IcmpSocket::exchange(const sockaddr_in& to, const Deadline& deadline,
                                         std::chrono::microseconds& roundTrip, bool* notSent)
{
    bool refused = false;
    const Outcome outcome = kind_ == Kind::Datagram ? exchangeDatagram(to, deadline, roundTrip, refused)
                                                    : exchangeRaw(to, deadline, roundTrip, refused);
    if (notSent != nullptr)
        *notSent = refused;
    return outcome;
}

// The kernel owns the identifier of a datagram socket: it replaces ours with
// the socket's local port and hands us only replies carrying it, without the
// IP header. Connected, with IP_RECVERR, ICMP errors about our request come
// back as an error of the socket.
IcmpSocket::Outcome IcmpSocket::exchangeDatagram(const sockaddr_in& to, const Deadline& deadline,
                                                 std::chrono::microseconds& roundTrip, bool& notSent)
{
    const int on = 1;
    ::setsockopt(fd_.get(), SOL_IP, IP_RECVERR, &on, sizeof on);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return localIcmpFailure(errno);
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return Outcome::Error;
    const std::uint16_t identifier = ntohs(local.sin_port);
    const std::uint16_t sequence = nextIcmpSequence();
    const Bytes request = IcmpEchoMessage::request(identifier, sequence);

    const auto sent = Clock::now();
    if (::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        notSent = isOwnSendLimit(errno);
        return localIcmpFailure(errno);
    }
    const IcmpEchoIdentity echo{identifier, sequence, to.sin_addr.s_addr};
    return receiveUntilSettled(
        fd_.get(), deadline, sent, roundTrip,
        [&](const std::uint8_t* data, std::size_t size, const sockaddr_in&) {
            return classifyDatagramIcmp(data, size, echo);
        },
        [&](int error) { return queuedErrorOutcome(fd_.get(), error); });
}

// A raw socket sees every ICMP message of the host with its IP header: our
// own request when the target is local, other programs' echoes, errors about
// other traffic. Only our reply, or an error quoting our request, ends the wait.
IcmpSocket::Outcome IcmpSocket::exchangeRaw(const sockaddr_in& to, const Deadline& deadline,
                                            std::chrono::microseconds& roundTrip, bool& notSent)
{
    const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = nextIcmpSequence();
    const Bytes request = IcmpEchoMessage::request(identifier, sequence);

    const auto sent = Clock::now();
    if (::sendto(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
        notSent = isOwnSendLimit(errno);
        return localIcmpFailure(errno);
    }
    const IcmpEchoIdentity echo{identifier, sequence, to.sin_addr.s_addr};
    return receiveUntilSettled(
        fd_.get(), deadline, sent, roundTrip,
        [&](const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
            return classifyRawIcmp(data, size, from.sin_addr.s_addr, echo, isLocalIpv4Address);
        },
        [](int) { return IcmpSocket::Outcome::Error; });
}
