#include "engine/icmp_echo_hub.h"

#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/icmp6_echo.h"
#include "engine/icmp_echo_message.h"
#include "engine/socket_wait.h"

namespace {

// Room for a burst of replies. Without CAP_NET_ADMIN the kernel caps this at
// net.core.rmem_max (212,992 on a stock kernel); sends are paced to the
// buffer actually granted, so it is only an upper bound.
constexpr int kReceiveBuffer = 1 << 20;
// What one queued reply costs the buffer at most (the kernel charges its
// whole socket buffer, some 830 bytes for an echo reply over loopback), with
// room left for errors and replies arriving from further away meanwhile.
constexpr std::size_t kBytesPerQueuedReply = 1536;
// Messages read per drain at most: the other checks get their turn.
constexpr int kMaxReadsPerDrain = 4096;

std::atomic<int> ceilingBytes{0};

// A raw socket sees the echo replies of every program of the machine (a
// `ping -f` fills its queue in no time); only replies with our identifier,
// and all errors, are queued.
//   IPv4, the IP header first: ICMP type at its end, identifier 4 bytes on
//   IPv6, no IP header: the ICMPv6 message itself
void acceptOnlyOurReplies(int fd, int family, std::uint16_t identifier)
{
    const bool v6 = family == AF_INET6;
    const std::uint32_t reply = v6 ? 129 : ICMP_ECHOREPLY;
    sock_filter code[] = {
        v6 ? sock_filter BPF_STMT(BPF_LDX | BPF_IMM, 0) : sock_filter BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, reply, 0, 2),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

void IcmpEchoHub::setReceiveBufferCeiling(int bytes)
{
    ceilingBytes.store(std::max(0, bytes));
}

int IcmpEchoHub::receiveBufferCeiling()
{
    return ceilingBytes.load();
}

IcmpEchoHub::Address IcmpEchoHub::addressOf(const void* bytes, std::size_t size)
{
    Address address{};
    std::memcpy(address.data(), bytes, std::min(size, address.size()));
    return address;
}

bool IcmpEchoHub::open(int family)
{
    Socket& socket = socketOf(family);
    if (socket.fd)
        return true;
    auto opened = IcmpSocket::open(family);
    if (!opened)
        return false;
    socket.kind = opened->kind();
    socket.fd = opened->releaseFd();
    const int fd = socket.fd.get();
    const int on = 1;
    if (socket.kind == IcmpSocket::Kind::Datagram) {
        // Bound at once, so that the identifier the kernel gives us (the
        // local "port") is known; errors about our requests are queued.
        sockaddr_storage any{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            ::setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
            reinterpret_cast<sockaddr_in6*>(&any)->sin6_family = AF_INET6;
            length = sizeof(sockaddr_in6);
        } else {
            ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
            reinterpret_cast<sockaddr_in*>(&any)->sin_family = AF_INET;
            length = sizeof(sockaddr_in);
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
            socket.fd.reset();
            return false;
        }
        socket.identifier = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&any)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&any)->sin_port);
    } else if (family == AF_INET6) {
        socket.identifier = static_cast<std::uint16_t>(::getpid());
        // Only echo replies and the errors that can quote a request reach us.
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED,
                               ICMP6_PARAM_PROB})
            ICMP6_FILTER_SETPASS(type, &filter);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else {
        socket.identifier = static_cast<std::uint16_t>(::getpid());
        icmp_filter filter{};
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                        (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    if (socket.kind == IcmpSocket::Kind::Raw)
        acceptOnlyOurReplies(fd, family, socket.identifier);
    setUpReceiving(socket);
    return true;
}

// The largest buffer we may have (beyond net.core.rmem_max where the process
// may, with SO_RCVBUFFORCE), the kernel's stamp on every reply, and how many
// sends fit between two reads.
void IcmpEchoHub::setUpReceiving(Socket& socket)
{
    const int fd = socket.fd.get();
    const int ceiling = ceilingBytes.load();
    const int asked = ceiling > 0 ? std::min(kReceiveBuffer, ceiling) : kReceiveBuffer;
    if (ceiling > 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0 || granted <= 0)
        granted = 0;
    const std::size_t fits = std::max<std::size_t>(8, static_cast<std::size_t>(granted) / kBytesPerQueuedReply);
    sendsBetweenReads_ = sendsBetweenReads_ == 0 ? fits : std::min(sendsBetweenReads_, fits);
    ReceiveStamp::enable(fd);
}

IcmpEchoHub::Sent IcmpEchoHub::send(const SocketAddress& to)
{
    Sent sent;
    const int family = to.family();
    if ((family != AF_INET && family != AF_INET6) || !socketOf(family).fd)
        return sent;
    const Socket& socket = socketOf(family);
    sockaddr_storage target = to.storage;
    Address destination{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&target);
        in6->sin6_port = 0;
        destination = addressOf(&in6->sin6_addr, sizeof in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&target);
        in->sin_port = 0;
        destination = addressOf(&in->sin_addr, sizeof in->sin_addr);
        length = sizeof(sockaddr_in);
    }
    std::uint16_t sequence = nextIcmpSequence();
    // Another echo of ours may still wait on a number that came round again.
    for (int tries = 0; inFlight_.count(sequence) != 0 && tries < 65536; ++tries)
        sequence = nextIcmpSequence();
    const Bytes request = family == AF_INET6 ? icmp6::echoRequest(socket.identifier, sequence)
                                             : IcmpEchoMessage::request(socket.identifier, sequence);
    const auto sendOnce = [&] {
        return ::sendto(socket.fd.get(), request.data(), request.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&target), length) >= 0;
    };
    // The queue holds only so many replies: read those that came first.
    if (sendsSinceRead_ >= sendsBetweenReads_)
        readAll(settled_);
    ++sendsSinceRead_;
    const auto at = ReceiveStamp::Moment::now();
    // An error about an earlier echo (IP_RECVERR) stays pending on the
    // socket, and the next send fails with it instead of sending; the entry
    // itself waits on the error queue. A second try tells the two apart.
    if (!sendOnce() && !sendOnce()) {
        sent.ownLimit = isOwnSendLimit(errno);
        sent.failure = localIcmpFailure(errno);
        return sent;
    }
    inFlight_[sequence] = Echo{family, destination, at};
    sent.sequence = sequence;
    return sent;
}

void IcmpEchoHub::forget(std::uint16_t sequence)
{
    inFlight_.erase(sequence);
}

std::vector<IcmpEchoHub::Settled> IcmpEchoHub::drain()
{
    std::vector<Settled> out = std::move(settled_);
    settled_.clear();
    readAll(out);
    return out;
}

void IcmpEchoHub::readAll(std::vector<Settled>& out)
{
    sendsSinceRead_ = 0;
    if (v4_.fd) {
        if (v4_.kind == IcmpSocket::Kind::Datagram) {
            readDatagram(out);
            readErrorQueue(out);
        } else {
            readRaw(out);
        }
    }
    if (v6_.fd) {
        if (v6_.kind == IcmpSocket::Kind::Datagram) {
            readDatagram6(out);
            readErrorQueue6(out);
        } else {
            readRaw6(out);
        }
    }
}

void IcmpEchoHub::settle(std::uint16_t sequence, int family, const Address& address, IcmpOutcome outcome,
                         std::optional<ReceiveStamp::WallTime> at, std::vector<Settled>& out)
{
    const auto echo = inFlight_.find(sequence);
    if (echo == inFlight_.end() || echo->second.family != family || echo->second.destination != address)
        return;
    out.push_back(Settled{sequence, outcome, ReceiveStamp::since(echo->second.sent, at)});
    inFlight_.erase(echo);
}

void IcmpEchoHub::readDatagram(std::vector<Settled>& out)
{
    std::uint8_t buffer[1024];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto [n, at] = ReceiveStamp::receive(v4_.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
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
        if (reply && reply->type == IcmpEchoMessage::kEchoReply && reply->identifier == v4_.identifier)
            settle(reply->sequence, AF_INET, addressOf(&from.sin_addr, sizeof from.sin_addr), IcmpOutcome::Reply,
                   at, out);
    }
}

void IcmpEchoHub::readErrorQueue(std::vector<Settled>& out)
{
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        const auto queued = readQueuedIcmpError(v4_.fd.get());
        if (!queued)
            return;
        if (queued->quotesRequest)
            settle(queued->sequence, AF_INET, addressOf(&queued->destination, sizeof queued->destination),
                   queued->outcome, std::nullopt, out);
    }
}

void IcmpEchoHub::readRaw(std::vector<Settled>& out)
{
    std::uint8_t buffer[1024];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto [n, at] = ReceiveStamp::receive(v4_.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        const auto news = readRawIcmp(buffer, static_cast<std::size_t>(n), from.sin_addr.s_addr);
        if (!news || news->identifier != v4_.identifier)
            continue;
        const IcmpOutcome outcome = news->reply ? IcmpOutcome::Reply
                                                : unreachableOutcome(news->type, news->code, from.sin_addr.s_addr,
                                                                     isLocalIpv4Address);
        settle(news->sequence, AF_INET, addressOf(&news->destination, sizeof news->destination), outcome, at, out);
    }
}

void IcmpEchoHub::readDatagram6(std::vector<Settled>& out)
{
    std::uint8_t buffer[1024];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        sockaddr_in6 from{};
        socklen_t fromLength = sizeof from;
        const auto [n, at] = ReceiveStamp::receive(v6_.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            readErrorQueue6(out);
            continue;
        }
        const auto news = icmp6::read(buffer, static_cast<std::size_t>(n), from.sin6_addr);
        if (news && news->reply && news->identifier == v6_.identifier)
            settle(news->sequence, AF_INET6, addressOf(&from.sin6_addr, sizeof from.sin6_addr), IcmpOutcome::Reply,
                   at, out);
    }
}

void IcmpEchoHub::readErrorQueue6(std::vector<Settled>& out)
{
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        const auto queued = icmp6::readQueuedError(v6_.fd.get());
        if (!queued)
            return;
        if (queued->quotesRequest)
            settle(queued->sequence, AF_INET6, addressOf(&queued->destination, sizeof queued->destination),
                   queued->outcome, std::nullopt, out);
    }
}

void IcmpEchoHub::readRaw6(std::vector<Settled>& out)
{
    std::uint8_t buffer[1024];
    for (int reads = 0; reads < kMaxReadsPerDrain; ++reads) {
        sockaddr_in6 from{};
        socklen_t fromLength = sizeof from;
        const auto [n, at] = ReceiveStamp::receive(v6_.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        const auto news = icmp6::read(buffer, static_cast<std::size_t>(n), from.sin6_addr);
        if (!news || news->identifier != v6_.identifier)
            continue;
        const IcmpOutcome outcome =
            news->reply ? IcmpOutcome::Reply
                        : icmp6::errorOutcome(news->type, news->code, icmp6::isLocalAddress(from.sin6_addr));
        settle(news->sequence, AF_INET6, addressOf(&news->destination, sizeof news->destination), outcome, at, out);
    }
}
