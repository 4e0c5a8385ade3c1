#include "tests/support/net_udp_server.h"

#include "tests/support/net_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace net_test {

namespace {

int boundUdp(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    }
    // sin_port was left 0 so the kernel chose the port; getsockname reads that choice back.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

TestUdpServer::TestUdpServer(Mode mode, const std::string& address) : mode_(mode)
{
    fd_ = address == "127.0.0.1" ? boundUdp(port_) : boundSocket(address, SOCK_DGRAM, port_);
    // Started only after fd_ and port_ are set, since serve() reads fd_ at once.
    thread_ = std::thread([this] { serve(); });
}

TestUdpServer::~TestUdpServer()
{
    stopping_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<std::vector<std::uint8_t>> TestUdpServer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void TestUdpServer::serve()
{
    // Larger than any UDP payload, so no datagram is cut short.
    std::uint8_t buf[65536];
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout makes the loop see stopping_ again, so the destructor waits about that
        // long at most.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            received_.emplace_back(buf, buf + n);
        }
        // Silent mode falls through here: the datagram is recorded and nothing is sent.
        if (mode_ == Mode::Echo)
            ::sendto(fd_, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        else if (mode_ == Mode::EmptyReply)
            ::sendto(fd_, buf, 0, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// Binds, notes the port and closes at once, leaving the port without a socket.
std::uint16_t unusedUdpPort()
{
    std::uint16_t port = 0;
    ::close(boundUdp(port));
    return port;
}

}  // namespace net_test
