#pragma once
// UDP peers on 127.0.0.1 for probe tests.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

class TestUdpServer {
public:
    enum class Mode {
        Echo,        ///< sends every datagram back
        EmptyReply,  ///< answers every datagram with an empty one
        Silent,      ///< receives and never answers
    };

    /// Bound to address (IPv4 or IPv6) on a port the system picks.
    explicit TestUdpServer(Mode mode, const std::string& address = "127.0.0.1");
    ~TestUdpServer();
    TestUdpServer(const TestUdpServer&) = delete;
    TestUdpServer& operator=(const TestUdpServer&) = delete;

    std::uint16_t port() const { return port_; }
    /// Every datagram received so far, in order.
    std::vector<std::vector<std::uint8_t>> received() const;

private:
    void serve();

    Mode mode_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> received_;
    std::thread thread_;
};

/// A UDP port on 127.0.0.1 with no socket behind it: the kernel answers with
/// ICMP port unreachable. (It was free a moment ago; good enough for a test.)
std::uint16_t unusedUdpPort();

}  // namespace net_test
