/*
 * Each BenchPeer binds a loopback socket to port 0 so the kernel picks a free port, reads that
 * port back with getsockname, and serves it on a thread started in the constructor. The serve loop
 * polls with a 20 ms timeout and checks stop_ on every turn, so the destructor's sequence of
 * stop_, join and close ends it after the current turn. UdpEcho sends each datagram back to its
 * sender. TcpAcceptClose accepts and closes. HttpOk reads up to the blank line that ends the
 * header, then sends a fixed 200 answer and closes.
 */
#pragma once
// Minimal loopback peers for the engine benchmarks: each serves on one
// thread so that the figures show the probe's cost, not the server's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class BenchPeer {
public:
    enum class Kind { TcpAcceptClose, HttpOk, UdpEcho };

    /// On 127.0.0.1, or on ::1 when ipv6.
    explicit BenchPeer(Kind kind, bool ipv6 = false) : kind_(kind)
    {
        const int type = (kind == Kind::UdpEcho ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
        if (ipv6) {
            fd_ = ::socket(AF_INET6, type, 0);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin6_port);
        } else {
            fd_ = ::socket(AF_INET, type, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        // Stream kinds listen with a backlog of 1024; UDP needs no listen.
        if (kind != Kind::UdpEcho)
            ::listen(fd_, 1024);
        thread_ = std::thread([this] { serve(); });
    }
    ~BenchPeer()
    {
        stop_ = true;
        // Joins before closing, so the serving thread never polls a descriptor that is already
        // closed.
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve()
    {
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        char buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (kind_ == Kind::UdpEcho) {
                sockaddr_storage from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n >= 0)
                    ::sendto(fd_, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
                continue;
            }
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            if (kind_ == Kind::HttpOk) {
                std::string head;
                // Makes at most 50 reads, each waiting up to 100 ms; on timeout, error or close it
                // stops reading but still sends the answer, with MSG_NOSIGNAL so a client that
                // left raises no SIGPIPE.
                for (int i = 0; i < 50 && head.find("\r\n\r\n") == std::string::npos; ++i) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 100) <= 0)
                        break;
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    head.append(buf, static_cast<std::size_t>(n));
                }
                ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }

    Kind kind_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destructor writes it on one thread while serve reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
