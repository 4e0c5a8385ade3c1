#include "engine/icmp_socket.h"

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
// waiting; on Reply the round trip since sent is stored. A failed read is an
// ICMP error answer on a datagram socket (IP_RECVERR), and ends the wait.
template <typename Settle>
IcmpSocket::Outcome receiveUntilSettled(int fd, const Deadline& deadline, Clock::time_point sent,
                                        std::chrono::microseconds& roundTrip, Settle settle)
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
            return IcmpSocket::Outcome::Error;
        }
        if (const std::optional<IcmpSocket::Outcome> settled = settle(buffer, static_cast<std::size_t>(n), from)) {
            if (*settled == IcmpSocket::Outcome::Reply)
                roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
            return *settled;
        }
    }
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
        return Outcome::Error;
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return Outcome::Error;
    const std::uint16_t identifier = ntohs(local.sin_port);
    const std::uint16_t sequence = nextSequence();
    const Bytes request = IcmpEchoMessage::request(identifier, sequence);

    const auto sent = Clock::now();
    if (::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
        return Outcome::Error;
    return receiveUntilSettled(
        fd_.get(), deadline, sent, roundTrip,
        [&](const std::uint8_t* data, std::size_t size, const sockaddr_in&) -> std::optional<Outcome> {
            const auto reply = IcmpEchoMessage::parse(data, size);
            if (reply && reply->type == IcmpEchoMessage::kEchoReply && reply->identifier == identifier &&
                reply->sequence == sequence)
                return Outcome::Reply;
            return std::nullopt;
        });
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
        return Outcome::Error;
    return receiveUntilSettled(
        fd_.get(), deadline, sent, roundTrip,
        [&](const std::uint8_t* data, std::size_t size, const sockaddr_in& from) -> std::optional<Outcome> {
            const std::size_t ipLength = ipv4HeaderLength(data, size);
            if (ipLength == 0)
                return std::nullopt;
            const auto message = IcmpEchoMessage::parse(data + ipLength, size - ipLength);
            if (!message)
                return std::nullopt;
            if (message->type == IcmpEchoMessage::kEchoReply) {
                if (message->identifier == identifier && message->sequence == sequence &&
                    from.sin_addr.s_addr == to.sin_addr.s_addr)
                    return Outcome::Reply;
                return std::nullopt;
            }
            if (!message->isError())
                return std::nullopt;  // echo requests (ours on loopback, or anyone's) and the like
            const std::uint8_t* quoted = data + ipLength + IcmpEchoMessage::kHeaderLength;
            const std::size_t quotedSize = size - ipLength - IcmpEchoMessage::kHeaderLength;
            const std::size_t quotedIpLength = ipv4HeaderLength(quoted, quotedSize);
            if (quotedIpLength == 0)
                return std::nullopt;
            const auto original = IcmpEchoMessage::parse(quoted + quotedIpLength, quotedSize - quotedIpLength);
            std::uint32_t quotedDestination = 0;  // offset 16 of the quoted IP header
            std::memcpy(&quotedDestination, quoted + 16, sizeof quotedDestination);
            if (original && original->type == IcmpEchoMessage::kEchoRequest && original->identifier == identifier &&
                original->sequence == sequence && quotedDestination == to.sin_addr.s_addr)
                return Outcome::Error;
            return std::nullopt;
        });
}
