#include "engine/icmp_echo_hub.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/icmp_echo_message.h"
#include "engine/socket_wait.h"

namespace {

// A burst of replies (thousands of echoes out at once) must not overflow
// the socket's queue; the kernel caps this at its own maximum.
constexpr int kReceiveBuffer = 1 << 20;
// Messages read per drain at most: the other checks get their turn.
constexpr int kMaxReadsPerDrain = 4096;

}  // namespace

bool IcmpEchoHub::open()
{
    if (fd_)
        return true;
    auto socket = IcmpSocket::open();
    if (!socket)
        return false;
    kind_ = socket->kind();
    fd_ = socket->releaseFd();
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    if (kind_ == IcmpSocket::Kind::Datagram) {
        // Bound at once, so that the identifier the kernel gives us (the
        // local "port") is known; errors about our requests are queued.
        const int on = 1;
        ::setsockopt(fd_.get(), SOL_IP, IP_RECVERR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&any), &length) != 0) {
            fd_.reset();
            return false;
        }
        identifier_ = ntohs(any.sin_port);
    } else {
        identifier_ = static_cast<std::uint16_t>(::getpid());
        // Only echo replies and the errors that can quote a request reach us.
        icmp_filter filter{};
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                        (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        ::setsockopt(fd_.get(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    return true;
}

IcmpEchoHub::Sent IcmpEchoHub::send(const SocketAddress& to)
{
    Sent sent;
    if (!fd_ || to.family() != AF_INET)
        return sent;
    sockaddr_in target{};
    std::memcpy(&target, &to.storage, sizeof target);
    target.sin_port = 0;
    std::uint16_t sequence = nextIcmpSequence();
    // Another echo of ours may still wait on a number that came round again.
    for (int tries = 0; inFlight_.count(sequence) != 0 && tries < 65536; ++tries)
        sequence = nextIcmpSequence();
    const Bytes request = IcmpEchoMessage::request(identifier_, sequence);
    const auto sendOnce = [&] {
        return ::sendto(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&target), sizeof target) >= 0;
    };
    const auto at = Clock::now();
    // An error about an earlier echo (IP_RECVERR) stays pending on the
    // socket, and the next send fails with it instead of sending; the entry
    // itself waits on the error queue. A second try tells the two apart.
    if (!sendOnce() && !sendOnce()) {
        sent.failure = localIcmpFailure(errno);
        return sent;
    }
    inFlight_[sequence] = Echo{target.sin_addr.s_addr, at};
    sent.sequence = sequence;
    return sent;
}

void IcmpEchoHub::forget(std::uint16_t sequence)
{
    inFlight_.erase(sequence);
}

std::vector<IcmpEchoHub::Settled> IcmpEchoHub::drain()
{
    std::vector<Settled> out;
    if (!fd_)
        return out;
    if (kind_ == IcmpSocket::Kind::Datagram) {
        readDatagram(out);
        readErrorQueue(out);
    } else {
        readRaw(out);
    }
    return out;
}

void IcmpEchoHub::settle(std::uint16_t sequence, std::uint32_t address, bool fromDestination, IcmpOutcome outcome,
                         Clock::time_point at, std::vector<Settled>& out)
{
    const auto echo = inFlight_.find(sequence);
    if (echo == inFlight_.end() || (fromDestination && echo->second.destination != address))
        return;
    const auto roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(at - echo->second.sent);
    out.push_back(Settled{sequence, outcome, roundTrip});
    inFlight_.erase(echo);
}

void IcmpEchoHub::readDatagram(std::vector<Settled>& out)
{
    std::uint8_t buffer[1024];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        const auto at = Clock::now();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // A pending error of the socket (IP_RECVERR): its entry is on the
            // error queue, which is read next; the read after it goes on.
            readErrorQueue(out);
            continue;
        }
        const auto reply = IcmpEchoMessage::parse(buffer, static_cast<std::size_t>(n));
        if (reply && reply->type == IcmpEchoMessage::kEchoReply && reply->identifier == identifier_)
            settle(reply->sequence, from.sin_addr.s_addr, true, IcmpOutcome::Reply, at, out);
    }
}

void IcmpEchoHub::readErrorQueue(std::vector<Settled>& out)
{
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        const auto queued = readQueuedIcmpError(fd_.get());
        if (!queued)
            return;
        if (queued->quotesRequest)
            settle(queued->sequence, queued->destination, true, queued->outcome, Clock::now(), out);
    }
}

void IcmpEchoHub::readRaw(std::vector<Settled>& out)
{
    std::uint8_t buffer[1024];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        const auto at = Clock::now();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        const auto news = readRawIcmp(buffer, static_cast<std::size_t>(n), from.sin_addr.s_addr);
        if (!news || news->identifier != identifier_)
            continue;
        const IcmpOutcome outcome = news->reply ? IcmpOutcome::Reply
                                                : unreachableOutcome(news->type, news->code, from.sin_addr.s_addr,
                                                                     isLocalIpv4Address);
        settle(news->sequence, news->destination, true, outcome, at, out);
    }
}
