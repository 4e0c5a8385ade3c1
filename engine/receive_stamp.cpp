/*
 * Reads the kernel's arrival stamps off received datagrams and turns them into latencies that are
 * checked against the steady clock. A Moment taken at send time holds both clocks; receive() pulls
 * the SCM_TIMESTAMPNS control message out of one recvmsg(); since() uses that stamp unless it
 * falls outside zero to the steady elapsed time plus one millisecond. The socket from
 * keepStampingOn() is opened before measuring and held open, so that arrivals are stamped when
 * they come in rather than when they are read.
 */
#include "engine/receive_stamp.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// A stamp read a little after now on the steady clock is still plausible:
// the two clocks are read at different instants.
constexpr auto kClockSlack = std::chrono::milliseconds(1);

}  // namespace

ReceiveStamp::Moment ReceiveStamp::Moment::now()
{
    return Moment{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

ReceiveStamp::Moment ReceiveStamp::Moment::fromSteadyMillis(std::int64_t steadyMs)
{
    // steadyMs counts from the steady clock's epoch; the wall time is present wall time minus the
    // elapsed steady time. Example: steady now at 10,000 ms and steadyMs 9,200 give ago 800 ms, so
    // wall is present wall minus 800 ms.
    const Moment present = now();
    const std::chrono::steady_clock::time_point then{std::chrono::milliseconds(steadyMs)};
    const auto ago = std::chrono::duration_cast<std::chrono::system_clock::duration>(present.steady - then);
    return Moment{then, present.wall - ago};
}

bool ReceiveStamp::enable(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

int ReceiveStamp::keepStampingOn(std::chrono::milliseconds patience)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The result is not checked: the socket is returned either way and the caller owns it.
    enable(fd);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    // getsockname reads back the port the kernel chose, so the sendto below reaches this same
    // socket.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0)
        return fd;  // no loopback here: keeps stamping on all the same
    // A datagram that waited in the queue a while: stamped on arrival, its
    // stamp is that much older than the moment it is read.
    constexpr auto kQueued = std::chrono::milliseconds(1);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    // Each round sends one byte to itself, lets it sit queued, then reads it; a stamp at least
    // half of kQueued older than the moment before the read shows stamping on arrival. Otherwise
    // it retries until patience runs out.
    while (std::chrono::steady_clock::now() < giveUp) {
        const char probe = 0;
        if (::sendto(fd, &probe, sizeof probe, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 1)
            break;
        std::this_thread::sleep_for(kQueued);
        // Stamped when read, the stamp is later than this.
        const auto beforeRead = std::chrono::system_clock::now();
        char sink = 0;
        const Received got = receive(fd, &sink, sizeof sink, 0);
        if (got.size >= 0 && got.at && *got.at + kQueued / 2 <= beforeRead)
            break;
    }
    return fd;
}

ReceiveStamp::Received ReceiveStamp::receive(int fd, void* buffer, std::size_t size, int flags, sockaddr* from,
                                             socklen_t* fromLength)
{
    iovec data{buffer, size};
    // Room for one timespec plus 64 bytes for any other control messages the socket may attach.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
    msghdr message{};
    message.msg_name = from;
    message.msg_namelen = fromLength != nullptr ? *fromLength : 0;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Received received;
    received.size = ::recvmsg(fd, &message, flags);
    if (received.size < 0)
        return received;
    // errno is saved right after a successful recvmsg and restored before returning, so the caller
    // sees it as recvmsg left it.
    const int error = errno;
    if (fromLength != nullptr)
        *fromLength = message.msg_namelen;
    // Should several stamps appear, the last nonzero one wins.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        // A socket that was never stamped reports zero.
        if (stamp.tv_sec != 0 || stamp.tv_nsec != 0)
            received.at = WallTime{std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec))};
    }
    errno = error;
    return received;
}

std::chrono::microseconds ReceiveStamp::since(const Moment& sent, std::optional<WallTime> at)
{
    using std::chrono::microseconds;
    const auto steady = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - sent.steady);
    if (!at)
        return steady;
    const auto stamped = std::chrono::duration_cast<microseconds>(*at - sent.wall);
    // Example: 20 ms elapsed on the steady clock and a stamp 35 ms after the sent wall time
    // exceeds 20 ms plus the 1 ms slack, so 20 ms is returned.
    if (stamped < microseconds::zero() || stamped > steady + kClockSlack)
        return steady;
    return stamped;
}
