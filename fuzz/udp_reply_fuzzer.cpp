// The reply half of the UDP check over real loopback sockets: any datagram
// (empty, short, longer than the receive buffer) is available; a port
// unreachable is refused; silence is a timeout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "engine/posix_sensor.h"

namespace {

int boundUdp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    return fd;
}

sockaddr_in addressOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
}

void connectTo(int fd, const sockaddr_in& to)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        std::abort();
}

struct Sockets {
    int probe = boundUdp();
    int peer = boundUdp();
    int towardsNothing = boundUdp();
    Sockets()
    {
        connectTo(probe, addressOf(peer));
        connectTo(peer, addressOf(probe));
        const int gone = boundUdp();
        const sockaddr_in closed = addressOf(gone);
        ::close(gone);
        connectTo(towardsNothing, closed);
    }
};

void drain(int fd)
{
    char buffer[65536];
    while (::recv(fd, buffer, sizeof buffer, 0) >= 0 || errno == ECONNREFUSED) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Sockets sockets;
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::size_t length = std::min<std::size_t>(size - 1, 65507);
    if (mode == 1) {
        // Sent where nothing listens: the port unreachable reads refused (or,
        // should the kernel limit its ICMP rate, a timeout).
        (void)::send(sockets.towardsNothing, data + 1, length, 0);
        const SensorResult r = awaitUdpReply(sockets.towardsNothing, Deadline(200), steadyMillis());
        if (r.status != ProbeStatus::Refused && r.status != ProbeStatus::Timeout)
            std::abort();
        drain(sockets.towardsNothing);
        return 0;
    }
    if (mode == 2) {
        const SensorResult r = awaitUdpReply(sockets.probe, Deadline(0), steadyMillis());
        if (r.status != ProbeStatus::Timeout || r.latency != -1)
            std::abort();
        return 0;
    }
    const std::int64_t sent = steadyMillis();
    if (::send(sockets.peer, data + 1, length, 0) != static_cast<ssize_t>(length))
        std::abort();
    const SensorResult r = awaitUdpReply(sockets.probe, Deadline(2000), sent);
    if (r.status != ProbeStatus::Available || r.latency < 0 || !r.details.empty())
        std::abort();
    drain(sockets.probe);
    return 0;
}
