#pragma once
// A stand-in for the system's name server, for tests of the resolver's slow
// and silent paths: it listens on the address the system resolver asks
// (the first IPv4 "nameserver" of /etc/resolv.conf, else 127.0.0.1) inside
// a test namespace, and answers every A query with one address after a set
// delay, or never. Zones (names ending in a suffix) can have delays of their
// own, or have no names at all, to model a slow, a dead and a fast zone
// behind one server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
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
    /// Why a name server cannot be run for the tests here (no namespaces, or
    /// a system name server that is not an IPv4 address); empty when it can.
    static std::string unavailableReason();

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

    /// Time before each answer for names ending in zone (e.g. "dead.test");
    /// negative: never answer them. Names of no zone use setDelay().
    void setZoneDelay(const std::string& zone, std::chrono::milliseconds delay);
    /// Names ending in zone do not exist (NXDOMAIN at once).
    void setZoneMissing(const std::string& zone);
    /// Queries received so far for names ending in zone.
    int queriesFor(const std::string& zone) const;

    /// Answers sent so far.
    int answered() const { return answered_; }
    /// Queries received so far.
    int queries() const { return queries_; }

private:
    struct Zone {
        int delayMs = 0;
        bool missing = false;
        int queries = 0;
    };
    void serve();
    // The zone a query's name belongs to: its delay (-1 never, -2 missing), counted.
    int delayFor(const std::string& name);

    mutable std::mutex zonesMutex_;
    std::map<std::string, Zone> zones_;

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
