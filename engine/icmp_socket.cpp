#include "engine/icmp_socket.h"

#include <linux/errqueue.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/icmp_echo_message.h"
#include "engine/socket_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every echo of the process gets its own sequence number, so that checks
// running side by side on raw sockets (which all see every reply) can tell
// their replies apart.
std::uint16_t nextSequence()
{
    static std::atomic<std::uint16_t> sequence{static_cast<std::uint16_t>(::getpid())};
    return sequence.fetch_add(1, std::memory_order_relaxed);
}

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

// A send or connect that fails at once because this machine knows no way to
// the address (no route, a neighbour lookup that failed just now) means no
// one can answer; anything else is an error.
IcmpSocket::Outcome localFailure(int error)
{
    return error == EHOSTUNREACH || error == ENETUNREACH ? IcmpSocket::Outcome::Timeout : IcmpSocket::Outcome::Error;
}

// On a datagram socket with IP_RECVERR an ICMP error about our request makes
// the read fail; the error queue says who sent it and what it was.
IcmpSocket::Outcome queuedErrorOutcome(int fd, int error)
{
    char control[512];
    std::uint8_t quoted[64];
    iovec data{quoted, sizeof quoted};
    sockaddr_in from{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
        return localFailure(error);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err queued{};
        std::memcpy(&queued, CMSG_DATA(c), sizeof queued);
        if (queued.ee_origin == SO_EE_ORIGIN_LOCAL)
            return localFailure(static_cast<int>(queued.ee_errno));
        if (queued.ee_origin != SO_EE_ORIGIN_ICMP)
            return IcmpSocket::Outcome::Error;
        // The offender address follows the record inside the same message.
        const auto* record = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        sockaddr_in offender{};
        std::memcpy(&offender, SO_EE_OFFENDER(record), sizeof offender);
        return unreachableOutcome(queued.ee_type, queued.ee_code, offender.sin_addr.s_addr, isLocalIpv4Address);
    }
    return IcmpSocket::Outcome::Error;
}

}  // namespace

std::optional<IcmpSocket> IcmpSocket::open()
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd)
        return IcmpSocket(std::move(fd), Kind::Datagram);
    fd.reset(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd)
        return IcmpSocket(std::move(fd), Kind::Raw);
    return std::nullopt;
}

IcmpSocket::Outcome IcmpSocket::exchange(const sockaddr_in& to, const Deadline& deadline,
                                         std::chrono::microseconds& roundTrip)
{
    return kind_ == Kind::Datagram ? exchangeDatagram(to, deadline, roundTrip) : exchangeRaw(to, deadline, roundTrip);
}

// The kernel owns the identifier of a datagram socket: it replaces ours with
// the socket's local port and hands us only replies carrying it, without the
// IP header. Connected, with IP_RECVERR, ICMP errors about our request come
// back as an error of the socket.
IcmpSocket::Outcome IcmpSocket::exchangeDatagram(const sockaddr_in& to, const Deadline& deadline,
                                                 std::chrono::microseconds& roundTrip)
{
    const int on = 1;
    ::setsockopt(fd_.get(), SOL_IP, IP_RECVERR, &on, sizeof on);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return localFailure(errno);
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return Outcome::Error;
    const std::uint16_t identifier = ntohs(local.sin_port);
    const std::uint16_t sequence = nextSequence();
    const Bytes request = IcmpEchoMessage::request(identifier, sequence);

    const auto sent = Clock::now();
    if (::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
        return localFailure(errno);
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
                                            std::chrono::microseconds& roundTrip)
{
    const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = nextSequence();
    const Bytes request = IcmpEchoMessage::request(identifier, sequence);

    const auto sent = Clock::now();
    if (::sendto(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0)
        return localFailure(errno);
    const IcmpEchoIdentity echo{identifier, sequence, to.sin_addr.s_addr};
    return receiveUntilSettled(
        fd_.get(), deadline, sent, roundTrip,
        [&](const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
            return classifyRawIcmp(data, size, from.sin_addr.s_addr, echo, isLocalIpv4Address);
        },
        [](int) { return IcmpSocket::Outcome::Error; });
}
