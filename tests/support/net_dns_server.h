#pragma once
// A stand-in for the system's name server, for tests of the resolver's slow
// and silent paths: it listens on the address the system resolver asks
// (the first IPv4 "nameserver" of /etc/resolv.conf, else 127.0.0.1) inside
// a test namespace, and answers every A query with one address after a set
// delay, or never.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

class TestNetwork;

class TestDnsServer {
public:
    /// The IPv4 address the system resolver sends its queries to; empty when
    /// it is not an IPv4 address (the tests then skip).
    static std::string systemNameServer();

    /// Binds UDP port 53 on systemNameServer() inside the client namespace of
    /// network (the address is added to its loopback device). Throws
    /// std::runtime_error when that fails.
    explicit TestDnsServer(const TestNetwork& network);
    ~TestDnsServer();
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    /// Time before each answer; negative: hold the answers back (until a
    /// delay of 0 or more is set again).
    void setDelay(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }
    /// The address every A query gets.
    static constexpr const char* kAnswer = "10.77.0.2";

    /// Answers sent so far.
    int answered() const { return answered_; }
    /// Queries received so far.
    int queries() const { return queries_; }

private:
    void serve();

    int fd_ = -1;
    std::atomic<int> delayMs_{0};
    std::atomic<int> answered_{0};
    std::atomic<int> queries_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// Threads of this process right now (from /proc/self/task).
int threadCount();

}  // namespace net_test
