#pragma once
// A TCP server on loopback (or any local address) for probe tests: each
// connection runs a handler on its own thread; the connection closes when the
// handler returns. Stopping the server wakes and joins every handler. Handlers show the peer behaviours the probes must survive.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

/// Set while the server shuts down; handlers poll it and return.
using Stopping = const std::atomic<bool>&;
using TcpHandler = std::function<void(int fd, Stopping stopping)>;

class TestTcpServer {
public:
    /// Listens on address, port chosen by the system. Throws std::runtime_error if it cannot.
    explicit TestTcpServer(TcpHandler handler, const std::string& address = "127.0.0.1");
    ~TestTcpServer();
    TestTcpServer(const TestTcpServer&) = delete;
    TestTcpServer& operator=(const TestTcpServer&) = delete;

    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void acceptLoop();

    TcpHandler handler_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> handlers_;
    std::thread acceptor_;
};

/// Sleeps in small steps; false when the server began stopping meanwhile.
bool pauseUnlessStopping(int ms, Stopping stopping);

/// Reads the request head (up to the blank line, a peer close, or 2 s).
std::string readRequestHead(int fd, Stopping stopping);

/// Sends all of data unless the peer is gone or the server stops.
bool sendAll(int fd, const std::string& data, Stopping stopping);

// Peer behaviours.
/// Accepts and holds the connection without a byte until the server stops.
TcpHandler holdSilently();
/// Reads the request, sends response, then closes (or holds the connection open).
TcpHandler answer(std::string response, bool thenHoldOpen = false);
/// Reads the request, sends each part with a pause of pauseMs before the
/// next (so that they arrive in separate reads), then closes.
TcpHandler answerInParts(std::vector<std::string> parts, int pauseMs);
/// Reads the request, then sends text one byte every intervalMs, never closing.
TcpHandler trickle(std::string text, int intervalMs);
/// Reads the request, sends a 200 header and then body bytes without end;
/// counts the bytes sent into sent when given.
TcpHandler endlessBody(std::atomic<std::uint64_t>* sent = nullptr);
/// Closes at once with a reset (SO_LINGER 0).
TcpHandler resetAtOnce();

/// A port on 127.0.0.1 that is bound but not listening: connects are refused
/// while the object lives, and no other program can take the port meanwhile.
class ClosedTcpPort {
public:
    ClosedTcpPort();
    ~ClosedTcpPort();
    ClosedTcpPort(const ClosedTcpPort&) = delete;
    ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

/// A socket of type (SOCK_STREAM, SOCK_DGRAM) bound to address (IPv4 or
/// IPv6, the latter for IPv6 only) on a port the system picks, set in port.
/// Throws std::runtime_error when it cannot.
int boundSocket(const std::string& address, int type, std::uint16_t& port);

/// Entries of /proc/self/fd: equal before and after means nothing leaked.
int openDescriptorCount();

}  // namespace net_test
