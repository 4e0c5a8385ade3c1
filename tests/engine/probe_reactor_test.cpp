// The event loop that keeps many checks in flight: the same outcomes as the
// blocking checks, thousands of checks on one thread with one ICMP socket,
// answers matched to their own echo, and nothing left behind when it goes.
#include "engine/probe_reactor.h"

#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/posix_sensor.h"
#include "tests/engine/probe_collector.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

constexpr ProbeStatus A = ProbeStatus::Available, T = ProbeStatus::Timeout, R = ProbeStatus::Refused,
                      E = ProbeStatus::Error;

ProbeRequest request(std::string host, Protocol protocol, std::uint16_t port = 0, int timeoutMs = 3000,
                     std::int32_t expectedStatus = 200)
{
    ProbeRequest r;
    r.host = std::move(host);
    r.protocol = protocol;
    r.port = port;
    r.timeoutMs = timeoutMs;
    r.expectedStatus = expectedStatus;
    return r;
}

std::vector<SensorResult> carryAll(ProbeCarrier& carrier, const std::vector<ProbeRequest>& requests)
{
    ProbeCollector collector(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        carrier.start(requests[i], collector.slot(i));
    EXPECT_TRUE(collector.waitAll());
    std::vector<SensorResult> out;
    for (std::size_t i = 0; i < requests.size(); ++i)
        out.push_back(collector.at(i));
    return out;
}

int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// A joined thread may still be listed for a moment while the kernel reaps it:
// the count is read again for a short while before it is taken as left over.
int threadCountSettledAt(int expected)
{
    int n = threadCount();
    for (int i = 0; i < 100 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadCount();
    }
    return n;
}

std::string silentAddress(int i)
{
    return "10.78." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

}  // namespace

// Every kind of peer, checked once through the blocking calls and once
// through the event loop: the outcomes are the same.
TEST(ProbeReactor, OutcomesMatchTheBlockingChecks)
{
    std::unique_ptr<TestTlsFiles> files;
    try {
        files = std::make_unique<TestTlsFiles>();
    } catch (const std::exception&) {
    }
    PosixSensor sensor;
    if (files) {
        ASSERT_TRUE(sensor.addTrustedCaFile(files->path("ca.pem")));
    }
    TestTcpServer accepting(holdSilently());
    TestTcpServer ok(answer("HTTP/1.1 200 OK\r\n\r\nbody"));
    TestTcpServer missing(answer("HTTP/1.0 404 Not Found\r\n\r\n"));
    TestTcpServer failing(answer("HTTP/1.1 503\r\n\r\n"));
    TestTcpServer garbage(answer("garbage without a line end"));
    ClosedTcpPort closed;
    TestUdpServer echo(TestUdpServer::Mode::Echo);
    TestUdpServer empty(TestUdpServer::Mode::EmptyReply);
    TestUdpServer udpSilent(TestUdpServer::Mode::Silent);
    const std::uint16_t udpClosed = unusedUdpPort();
    std::unique_ptr<TestTlsServer> tls, selfSigned;
    if (files) {
        tls = std::make_unique<TestTlsServer>(files->path("server.pem"), files->path("server.key"),
                                              TestTlsServer::answer("HTTP/1.1 401 Unauthorized\r\n\r\n"));
        selfSigned = std::make_unique<TestTlsServer>(files->path("self.pem"), files->path("self.key"),
                                                     TestTlsServer::answer("HTTP/1.1 200 OK\r\n\r\n"));
    }
    const std::string lo = "127.0.0.1";

    std::vector<ProbeRequest> requests = {
        request(lo, Protocol::TCP, accepting.port()),
        request("localhost", Protocol::TCP, accepting.port()),
        request(lo, Protocol::TCP, closed.port()),
        request("no-such-host.tellurivane.invalid", Protocol::TCP, 80),
        request("bad\r\nhost", Protocol::TCP, 80),
        request("", Protocol::ICMP),
        request(lo, Protocol::UDP, echo.port()),
        request(lo, Protocol::UDP, empty.port()),
        request(lo, Protocol::UDP, udpSilent.port(), 400),
        request(lo, Protocol::UDP, udpClosed),
        request(lo, Protocol::HTTP, ok.port()),
        request(lo, Protocol::HTTP, missing.port()),
        request(lo, Protocol::HTTP, missing.port(), 3000, 404),
        request(lo, Protocol::HTTP, failing.port()),
        request(lo, Protocol::HTTP, garbage.port()),
        request(lo, Protocol::HTTP, accepting.port(), 400),
        request(lo, Protocol::HTTP, closed.port()),
        request(lo, Protocol::HTTPS, closed.port()),
        request(lo, Protocol::HTTPS, accepting.port(), 400),
        request("::1", Protocol::ICMP),
        request(lo, static_cast<Protocol>(42)),
    };
    if (files) {
        requests.push_back(request("localhost", Protocol::HTTPS, tls->port()));
        requests.push_back(request(lo, Protocol::HTTPS, tls->port(), 3000, 401));
        requests.push_back(request(lo, Protocol::HTTPS, selfSigned->port()));
    }
    const SensorResult icmp = sensor.probeIcmp(lo, 3000);
    const bool canPing = icmp.details.empty();
    if (canPing)
        requests.push_back(request(lo, Protocol::ICMP));

    auto carrier = sensor.carrier(64);
    const std::vector<SensorResult> carried = carryAll(*carrier, requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const ProbeRequest& r = requests[i];
        SCOPED_TRACE(r.host + " " + toString(r.protocol == static_cast<Protocol>(42) ? Protocol::ICMP : r.protocol) +
                     "/" + std::to_string(r.port) + " expecting " + std::to_string(r.expectedStatus));
        const SensorResult blocking =
            probeService(sensor, r.host, r.protocol, r.port, r.expectedStatus, r.timeoutMs);
        EXPECT_EQ(carried[i].status, blocking.status);
        EXPECT_EQ(carried[i].details, blocking.details);
        EXPECT_EQ(carried[i].latency >= 0, blocking.latency >= 0);
    }
    // A few pinned down, so that both ways agreeing on something wrong shows.
    EXPECT_EQ(carried[0].status, A);
    EXPECT_EQ(carried[2].status, R);
    EXPECT_EQ(carried[3].status, E);
    EXPECT_EQ(carried[8].status, T);
    EXPECT_EQ(carried[9].status, R);
    EXPECT_EQ(carried[12].details, "HTTP:404");
    EXPECT_EQ(carried[12].status, A);
    if (canPing) {
        EXPECT_EQ(carried.back().status, A);
    }
}

// A namespace whose peer answers pings on 10.77.0.2, rejects them on
// 10.77.0.3 and drops everything sent to 10.78.0.0/16.
class ProbeReactorNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = TestNetwork::unavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "namespace tests skipped: " << why;
        network_ = std::make_unique<TestNetwork>();
        ASSERT_TRUE(network_->addSilentRange("10.78.0.0/16"));
        ASSERT_TRUE(network_->execInPeer("ip addr add 10.77.0.3/32 dev lo"));
        ASSERT_TRUE(network_->addPeerInputRule(
            "ip daddr 10.77.0.3 icmp type echo-request reject with icmp type host-unreachable"));
        // The peer's link address known beforehand: packets that wait for
        // the neighbour lookup are held in a small queue, and a burst of
        // hundreds would overflow it.
        ASSERT_TRUE(network_->execInClient(std::string("ping -c 1 -W 2 ") + TestNetwork::kPeerAddress));
    }

    /// A reactor whose loop runs in the client namespace.
    std::unique_ptr<ProbeCarrier> clientCarrier()
    {
        std::unique_ptr<ProbeCarrier> carrier;
        network_->inClient([&] { carrier = sensor_.carrier(4096); });
        return carrier;
    }

    std::unique_ptr<TestNetwork> network_;
    PosixSensor sensor_;
};

// A thousand checks that nobody answers wait side by side on the one loop
// thread: they all end at their deadline, not one after another, with no
// thread per check; afterwards nothing is left open.
TEST_F(ProbeReactorNetwork, ThousandSilentChecksWaitOnOneThread)
{
    constexpr int kTimeout = 1500;
    const int tasksBefore = threadCount();
    const int fdsBefore = openDescriptorCount();
    std::vector<ProbeRequest> requests;
    for (int i = 0; i < 600; ++i)
        requests.push_back(request(silentAddress(i), Protocol::TCP, 22, kTimeout));
    for (int i = 600; i < 800; ++i)
        requests.push_back(request(silentAddress(i), Protocol::UDP, 53, kTimeout));
    for (int i = 800; i < 1000; ++i)
        requests.push_back(request(silentAddress(i), Protocol::HTTP, 80, kTimeout));

    const auto started = std::chrono::steady_clock::now();
    {
        auto carrier = clientCarrier();
        ProbeCollector collector(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i)
            carrier->start(requests[i], collector.slot(i));
        // While they wait: one loop thread more, and about one socket per check.
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimeout / 3));
        EXPECT_EQ(collector.done(), 0u);
        EXPECT_LE(threadCount(), tasksBefore + 1);
        // As many as the descriptor limit lets the loop keep in flight.
        const int inFlight = static_cast<int>(std::min<std::size_t>(1000, ProbeReactor::inFlightLimitForDescriptors()));
        EXPECT_GE(openDescriptorCount(), fdsBefore + inFlight);
        ASSERT_TRUE(collector.waitAll());
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(collector.at(i).status, T) << requests[i].host;
    }
    // Side by side, not in turn (which would take 1000 timeouts).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20 * kTimeout));
    EXPECT_EQ(threadCountSettledAt(tasksBefore), tasksBefore);
    EXPECT_EQ(openDescriptorCount(), fdsBefore);
}

// Echoes to answering, rejecting and silent addresses in flight together on
// one shared socket, of either kind: each gets its own answer.
TEST_F(ProbeReactorNetwork, EchoesOnOneSocketEachGetTheirOwnAnswer)
{
    for (const bool datagram : {true, false}) {
        SCOPED_TRACE(datagram ? "datagram socket" : "raw socket");
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        std::vector<ProbeRequest> requests;
        std::vector<ProbeStatus> expected;
        const auto add = [&](const std::string& host, ProbeStatus status) {
            requests.push_back(request(host, Protocol::ICMP, 0, 1500));
            expected.push_back(status);
        };
        for (int i = 0; i < 300; ++i) {
            if (i % 3 == 0)
                add(TestNetwork::kPeerAddress, A);
            else if (i % 3 == 1)
                add("127.0.0.1", A);
            else
                add(silentAddress(i), T);
            // The peer's kernel sends errors to one host only about once a
            // second: two rejects, among the rest.
            if (i == 100 || i == 200)
                add("10.77.0.3", E);
        }
        const int fdsBefore = openDescriptorCount();
        auto carrier = clientCarrier();
        ProbeCollector collector(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i)
            carrier->start(requests[i], collector.slot(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The loop's epoll and wake-up descriptors, the socket that keeps
        // the kernel stamping arrivals, and one ICMP socket.
        EXPECT_LE(openDescriptorCount(), fdsBefore + 4);
        ASSERT_TRUE(collector.waitAll());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(collector.at(i).status, expected[i]) << requests[i].host << " #" << i;
            EXPECT_EQ(collector.at(i).latency >= 0, expected[i] == A) << requests[i].host;
        }
        carrier.reset();
        EXPECT_EQ(openDescriptorCount(), fdsBefore);
    }
}

// Our own kernel's "host unreachable" for a dead neighbour is no answer.
TEST_F(ProbeReactorNetwork, DeadNeighbourIsATimeoutForEveryKind)
{
    ASSERT_TRUE(network_->shortenNeighbourLookupInClient());
    for (const bool datagram : {true, false}) {
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        auto carrier = clientCarrier();
        const auto results = carryAll(*carrier, {request("10.77.0.99", Protocol::ICMP, 0, 3000),
                                                 request("10.77.0.98", Protocol::TCP, 22, 3000),
                                                 request("10.77.0.97", Protocol::HTTP, 80, 3000)});
        for (const auto& r : results)
            EXPECT_EQ(r.status, T) << "datagram=" << datagram;
    }
}

// The carrier goes while checks wait: it waits for their deadlines, every
// callback is made, and no descriptor or thread stays.
TEST_F(ProbeReactorNetwork, DestroyedWhileChecksWaitEndsThemAtTheirDeadline)
{
    const int tasksBefore = threadCount();
    const int fdsBefore = openDescriptorCount();
    ProbeCollector collector(300);
    {
        auto carrier = clientCarrier();
        for (int i = 0; i < 300; ++i)
            carrier->start(request(silentAddress(i), i % 3 == 0 ? Protocol::ICMP : Protocol::TCP, 443, 1000),
                           collector.slot(static_cast<std::size_t>(i)));
    }
    EXPECT_EQ(collector.done(), 300u);
    EXPECT_EQ(threadCountSettledAt(tasksBefore), tasksBefore);
    EXPECT_EQ(openDescriptorCount(), fdsBefore);
}
