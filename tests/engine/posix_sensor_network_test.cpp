// Checks against a peer in a network namespace the test creates: a filtered
// port, and UDP services on their well-known ports.
#include "engine/posix_sensor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "engine/udp_payload_registry.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"

using namespace net_test;

namespace {

constexpr int kShort = 400;
constexpr int kGenerous = 3000;

class PosixSensorNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = TestNetwork::unavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "namespace tests skipped: " << why;
        network_ = std::make_unique<TestNetwork>();
    }

    template <class Probe>
    SensorResult fromClient(Probe probe)
    {
        SensorResult r;
        network_->inClient([&] { r = probe(); });
        return r;
    }

    std::unique_ptr<TestNetwork> network_;
    PosixSensor sensor_;
};

}  // namespace

TEST_F(PosixSensorNetwork, DroppedTcpPortTimesOutEvenForHttps)
{
    std::unique_ptr<TestTcpServer> open;
    network_->inPeer([&] { open = std::make_unique<TestTcpServer>(answer("HTTP/1.1 200 OK\r\n\r\n"), "0.0.0.0"); });
    ASSERT_TRUE(network_->addPeerInputRule("tcp dport 9 drop"));
    const std::string peer = TestNetwork::kPeerAddress;

    EXPECT_EQ(fromClient([&] { return sensor_.probeTcp(peer, open->port(), kGenerous); }).status,
              ProbeStatus::Available);
    EXPECT_EQ(fromClient([&] { return sensor_.probeHttp(peer, open->port(), 200, kGenerous); }).details, "HTTP:200");

    struct Case {
        const char* kind;
        std::function<SensorResult()> probe;
    };
    const std::vector<Case> cases = {
        {"tcp", [&] { return sensor_.probeTcp(peer, 9, kShort); }},
        {"http", [&] { return sensor_.probeHttp(peer, 9, 200, kShort); }},
        {"https", [&] { return sensor_.probeHttps(peer, 9, 200, kShort); }},
    };
    for (const auto& c : cases) {
        const SensorResult r = fromClient(c.probe);
        EXPECT_EQ(r.status, ProbeStatus::Timeout) << c.kind;
        EXPECT_EQ(r.latency, -1) << c.kind;
    }
}

TEST_F(PosixSensorNetwork, UdpServicesReceiveTheirProtocolsRequest)
{
    // The peer's sockets are made by this process, so the test sees the bytes.
    const std::vector<std::uint16_t> ports = {53, 123, 161, 162, 500, 1194, 4500, 5060};
    for (const std::uint16_t port : ports) {
        int fd = -1;
        network_->inPeer([&] {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(fd);
                fd = -1;
            }
        });
        ASSERT_GE(fd, 0) << port;
        Bytes received;
        std::thread echo([fd, &received] {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kGenerous) <= 0)
                return;
            std::uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                return;
            received.assign(buf, buf + n);
            ::sendto(fd, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        });
        const SensorResult r =
            fromClient([&] { return sensor_.probeUdp(TestNetwork::kPeerAddress, port, kGenerous); });
        echo.join();
        ::close(fd);
        EXPECT_EQ(r.status, ProbeStatus::Available) << port;
        const Bytes expected = payloadForPort(port);
        if (port == 500 || port == 4500) {  // random SPI and nonce: compare the rest
            ASSERT_EQ(received.size(), expected.size()) << port;
            EXPECT_TRUE(std::equal(received.begin() + 8 + (port == 4500 ? 4 : 0), received.end() - 16,
                                   expected.begin() + 8 + (port == 4500 ? 4 : 0)))
                << port;
        } else {
            EXPECT_EQ(received, expected) << port;
        }
    }
}

// A host switched off on the local network: nothing answers the neighbour
// lookup, and our own kernel reports the host unreachable. The host did not
// answer, which is a timeout (and raises the alarm), never a refusal.
TEST_F(PosixSensorNetwork, DeadNeighbourIsATimeoutForEveryKind)
{
    ASSERT_TRUE(network_->shortenNeighbourLookupInClient());
    const std::string dead = "10.77.0.99";  // on the link, owned by no one
    struct Case {
        const char* kind;
        std::function<SensorResult()> probe;
    };
    const std::vector<Case> cases = {
        {"tcp", [&] { return sensor_.probeTcp(dead, 80, kGenerous); }},
        {"http", [&] { return sensor_.probeHttp(dead, 80, 200, kGenerous); }},
        {"https", [&] { return sensor_.probeHttps(dead, 443, 200, kGenerous); }},
        // The kernel reports no soft error to UDP: it simply hears nothing.
        {"udp", [&] { return sensor_.probeUdp(dead, 53, kShort); }},
    };
    for (const auto& c : cases) {
        const SensorResult r = fromClient(c.probe);
        EXPECT_EQ(r.status, ProbeStatus::Timeout) << c.kind;
        EXPECT_EQ(r.latency, -1) << c.kind;
    }
}

// A refusal still reads refused when the peer is alive: a closed port
// answers with a reset.
TEST_F(PosixSensorNetwork, ClosedPortOnALivePeerIsRefused)
{
    const std::string peer = TestNetwork::kPeerAddress;
    for (const auto& [kind, r] : std::vector<std::pair<const char*, SensorResult>>{
             {"tcp", fromClient([&] { return sensor_.probeTcp(peer, 9, kGenerous); })},
             {"http", fromClient([&] { return sensor_.probeHttp(peer, 9, 200, kGenerous); })},
             {"https", fromClient([&] { return sensor_.probeHttps(peer, 9, 200, kGenerous); })},
         })
        EXPECT_EQ(r.status, ProbeStatus::Refused) << kind;
}
