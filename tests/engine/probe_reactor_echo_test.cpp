// Echoes in bursts on the shared ICMP socket, as users' machines have them:
// the stock kernel's receive buffer (net.core.rmem_max 212,992, modelled with
// the hub's ceiling because this machine's limit is larger and a namespace
// cannot lower it), thousands of hosts in one pass, another program flooding
// loopback, and a loop that is busy when answers arrive. Every host answers,
// and the latency is the network's, not the time the answer waited for us.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "engine/icmp_echo_hub.h"
#include "engine/icmp_echo_message.h"
#include "engine/posix_sensor.h"
#include "engine/probe_carrier.h"
#include "engine/probe_request.h"
#include "tests/engine/probe_collector.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

constexpr int kStockReceiveBuffer = 212992;

ProbeRequest request(std::string host, Protocol protocol, std::uint16_t port = 0, int timeoutMs = 3000)
{
    ProbeRequest r;
    r.host = std::move(host);
    r.protocol = protocol;
    r.port = port;
    r.timeoutMs = timeoutMs;
    return r;
}

/// 127.0.x.y, all different, all answered by this machine's loopback.
std::string loopbackHost(int i)
{
    return "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

struct PassFigures {
    std::size_t timeouts = 0;
    std::size_t others = 0;  ///< neither available nor timeout
    std::int64_t medianMs = -1;
    std::int64_t p99Ms = -1;
};

PassFigures figuresOf(const std::vector<SensorResult>& results)
{
    PassFigures f;
    std::vector<std::int64_t> latencies;
    for (const SensorResult& r : results) {
        if (r.status == ProbeStatus::Available)
            latencies.push_back(r.latency);
        else if (r.status == ProbeStatus::Timeout)
            ++f.timeouts;
        else
            ++f.others;
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        f.medianMs = latencies[latencies.size() / 2];
        f.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return f;
}

/// Sets the receive buffer ceiling for the test's lifetime; the one in
/// force before (the whole run's, see receive_buffer_ceiling_test.cpp) comes back.
class StockReceiveBuffer {
public:
    StockReceiveBuffer() { IcmpEchoHub::setReceiveBufferCeiling(kStockReceiveBuffer); }
    ~StockReceiveBuffer() { IcmpEchoHub::setReceiveBufferCeiling(before_); }

private:
    const int before_ = IcmpEchoHub::receiveBufferCeiling();
};

// A namespace of the test's own: its loopback answers every 127.0.0.0/8
// address, and a raw socket there sees no other test's echoes.
class ProbeReactorEchoBurst : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = TestNetwork::unavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "namespace tests skipped: " << why;
        network_ = std::make_unique<TestNetwork>();
    }

    /// Starts every request at once and waits for their outcomes. With
    /// holdLoopAt, a check that ends at once goes in before that request,
    /// and its callback holds the loop up for a while.
    std::vector<SensorResult> pingAllFromClient(const std::vector<ProbeRequest>& requests,
                                                std::optional<std::size_t> holdLoopAt = std::nullopt)
    {
        std::unique_ptr<ProbeCarrier> carrier;
        network_->inClient([&] { carrier = sensor_.carrier(4096); });
        ProbeCollector collector(requests.size());
        std::atomic<bool> held{false};
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (holdLoopAt == i)
                carrier->start(request("", Protocol::TCP, 1), [&](SensorResult) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    held.store(true);
                });
            carrier->start(requests[i], collector.slot(i));
        }
        EXPECT_TRUE(collector.waitAll());
        EXPECT_EQ(held.load(), holdLoopAt.has_value());
        return collector.results();
    }

    std::unique_ptr<TestNetwork> network_;
    PosixSensor sensor_;
    StockReceiveBuffer stock_;
};

// Sends echo requests of another identifier to 127.0.0.1 and ::1 as fast as
// it can (as `ping -f` does, without waiting for replies) until stopped or
// 20 s have passed. Their replies reach every raw ICMP socket of the namespace.
void floodLoopback(const std::atomic<bool>& stop, std::atomic<long>& sent)
{
    UniqueFd v4(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    UniqueFd v6(::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6));
    if (!v4 || !v6)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    to6.sin6_addr = in6addr_loopback;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::uint16_t sequence = 0; !stop.load() && std::chrono::steady_clock::now() < giveUp; ++sequence) {
        const Bytes echo = IcmpEchoMessage::request(0xF10D, sequence);
        if (::sendto(v4.get(), echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
            sent.fetch_add(1);
        // ICMPv6 echo request; the kernel fills in the checksum.
        Bytes echo6 = echo;
        echo6[0] = 128;
        echo6[2] = echo6[3] = 0;
        if (::sendto(v6.get(), echo6.data(), echo6.size(), 0, reinterpret_cast<const sockaddr*>(&to6), sizeof to6) > 0)
            sent.fetch_add(1);
        // Our own replies are never read: drop them from the queues now and then.
        char sink[256];
        while (::recv(v4.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        while (::recv(v6.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
}

}  // namespace

// 2,000 different loopback hosts and 1,000 echoes to ::1 in one pass, over
// either kind of socket: each answers, fast.
TEST_F(ProbeReactorEchoBurst, ThousandsOfHostsInOnePassAllAnswerAtTheStockBuffer)
{
    for (const bool datagram : {true, false}) {
        SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        for (const int family : {AF_INET, AF_INET6}) {
            SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
            std::vector<ProbeRequest> requests;
            for (int i = 0; i < (family == AF_INET ? 2000 : 1000); ++i)
                requests.push_back(request(family == AF_INET ? loopbackHost(i) : "::1", Protocol::ICMP, 0, 3000));
            const PassFigures f = figuresOf(pingAllFromClient(requests));
            EXPECT_EQ(f.timeouts, 0u);
            EXPECT_EQ(f.others, 0u);
            EXPECT_LE(f.medianMs, 1);
            EXPECT_LE(f.p99Ms, 3);
        }
    }
}

// Another program floods loopback with echoes while we ping: a raw socket
// sees all of their replies too, and ours must not be pushed out by them,
// even when the loop is held up for a while (the flood's replies then pile
// up until it reads again).
TEST_F(ProbeReactorEchoBurst, EchoesAllAnswerWhileAnotherProgramFloodsLoopback)
{
    ASSERT_TRUE(network_->allowPingSocketsInClient(false));
    std::atomic<bool> stop{false};
    std::atomic<long> flooded{0};
    std::thread flood([&] { network_->inClient([&] { floodLoopback(stop, flooded); }); });
    while (flooded.load() < 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::vector<ProbeRequest> requests;
    for (int i = 0; i < 300; ++i)
        requests.push_back(request(i % 2 == 0 ? loopbackHost(i) : "::1", Protocol::ICMP, 0, 2000));
    const PassFigures f = figuresOf(pingAllFromClient(requests, 20));
    stop.store(true);
    flood.join();
    EXPECT_EQ(f.timeouts, 0u) << flooded.load() << " echoes flooded";
    EXPECT_EQ(f.others, 0u);
}

// The loop is held up on purpose right after the requests went out (a
// finished check's callback that takes its time, as a slow consumer of
// results would): the answers wait in the kernel meanwhile, and the latency
// read is still the network's (the kernel's stamp of each answer), not the
// time they waited for the loop.
TEST(ProbeReactorEchoLatency, BusyLoopIsNotCountedAsLatency)
{
    constexpr auto kStall = std::chrono::milliseconds(300);
    PosixSensor sensor;
    TestUdpServer echo(TestUdpServer::Mode::Echo);
    TestTcpServer web(answer("HTTP/1.1 200 OK\r\n\r\n"));
    std::vector<ProbeRequest> requests = {
        request("127.0.0.1", Protocol::UDP, echo.port()),
        request("127.0.0.1", Protocol::HTTP, web.port()),
    };
    const SensorResult icmp = sensor.probeIcmp("127.0.0.1", 3000);
    const bool canPing = icmp.details.empty();
    if (canPing) {
        requests.push_back(request("127.0.0.1", Protocol::ICMP));
        requests.push_back(request("::1", Protocol::ICMP));
    }
    auto carrier = sensor.carrier(64);
    ProbeCollector collector(requests.size() + 1);
    for (std::size_t i = 0; i < requests.size(); ++i)
        carrier->start(requests[i], collector.slot(i));
    // Ends at once (no usable host); its callback holds the loop up.
    const auto slow = collector.slot(requests.size());
    carrier->start(request("", Protocol::TCP, 1), [&](SensorResult r) {
        std::this_thread::sleep_for(kStall);
        slow(std::move(r));
    });
    ASSERT_TRUE(collector.waitAll());
    const std::vector<SensorResult> results = collector.results();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].host + " " + toString(requests[i].protocol));
        EXPECT_EQ(results[i].status, ProbeStatus::Available);
        EXPECT_GE(results[i].latency, 0);
        EXPECT_LT(results[i].latency, 50) << "the loop's stall counted as latency";
    }
    if (!canPing)
        GTEST_SKIP() << "no ICMP socket for this process: " << icmp.details;
}

// A slow link whose send queue a burst of echoes overflows, as a busy or
// slow network card has: the kernel refuses the excess (ENOBUFS) until the
// queue drains. That is a limit of this machine's, not the host's: the
// echo waits for room and goes out within its deadline, and every host
// answers. (On a datagram socket the refusal reaches us; a raw socket's
// kernel drops the echo silently.)
TEST_F(ProbeReactorEchoBurst, AFullSendQueueOfTheLinkIsWaitedForNotAnError)
{
    ASSERT_TRUE(network_->allowPingSocketsInClient(true));
    ASSERT_TRUE(network_->slowClientLink("2mbit", 2000));
    std::vector<ProbeRequest> requests;
    for (int i = 0; i < 300; ++i)
        requests.push_back(request(TestNetwork::kPeerAddress, Protocol::ICMP, 0, 3000));
    const PassFigures f = figuresOf(pingAllFromClient(requests));
    EXPECT_EQ(f.others, 0u) << "a full send queue read as the host's error";
    EXPECT_EQ(f.timeouts, 0u);
}
