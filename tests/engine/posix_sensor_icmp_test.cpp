/*
 * Tests PosixSensor's ICMP echo check, first on this host's loopback and then inside a client and
 * peer namespace pair built by TestNetwork. In the namespaces, the ping-socket setting decides
 * whether IcmpSocket opens a datagram or a raw socket, and peer firewall rules drop or reject
 * echoes. Every namespace probe runs through inClient, so it uses the client's network stack. The
 * expectations fix the mapping: a reply is Available, and silence or a dead neighbour is Timeout
 * with latency -1. A reject from the peer is Error, as is having no ICMP socket at all, whose
 * details then name both ways to get one.
 */
#include "engine/posix_sensor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/icmp_socket.h"
#include "tests/support/net_namespace.h"

using namespace net_test;

namespace {

constexpr int kShort = 400;
constexpr int kGenerous = 3000;

// Probes run inside the test's own client namespace; the peer answers pings
// unless a rule says otherwise.
class PosixSensorIcmpNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty reason means namespaces can be made; otherwise the fixture skips before
        // network_ is built.
        const std::string why = TestNetwork::unavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "ICMP namespace tests skipped: " << why;
        network_ = std::make_unique<TestNetwork>();
    }

    // Runs the probe inside the client namespace. With withoutNetRaw set, CAP_NET_RAW is dropped
    // for that thread first, and if dropping fails, r stays default-constructed.
    SensorResult pingFromClient(const std::string& host, int timeoutMs, bool withoutNetRaw = false)
    {
        SensorResult r;
        network_->inClient([&] {
            if (withoutNetRaw && !dropNetRawForThisThread())
                return;
            r = sensor_.probeIcmp(host, timeoutMs);
        });
        return r;
    }

    // Yields the kind of socket IcmpSocket::open gives inside the client, or nullopt if it opens
    // none.
    std::optional<IcmpSocket::Kind> socketKindInClient()
    {
        std::optional<IcmpSocket::Kind> kind;
        network_->inClient([&] {
            if (auto s = IcmpSocket::open())
                kind = s->kind();
        });
        return kind;
    }

    std::unique_ptr<TestNetwork> network_;
    PosixSensor sensor_;
};

}  // namespace

TEST(PosixSensorIcmp, LoopbackAnswersAndBadHostsAreErrors)
{
    PosixSensor sensor;
    const SensorResult r = sensor.probeIcmp("127.0.0.1", kGenerous);
    // An Error that carries details means this process could open no ICMP socket, so the test
    // skips instead of failing.
    if (r.status == ProbeStatus::Error && !r.details.empty())
        GTEST_SKIP() << "no ICMP socket for this process: " << r.details;
    EXPECT_EQ(r.status, ProbeStatus::Available);
    EXPECT_GE(r.latency, 0);
    EXPECT_EQ(r.details, "");

    EXPECT_EQ(sensor.probeIcmp("localhost", kGenerous).status, ProbeStatus::Available);
    // A name that does not resolve is an Error, not a Timeout.
    EXPECT_EQ(sensor.probeIcmp("no-such-host.tellurivane.invalid", kGenerous).status, ProbeStatus::Error);
    EXPECT_EQ(sensor.probeIcmp("::1", kGenerous).status, ProbeStatus::Available) << "ICMPv6 echo";
}

TEST(PosixSensorIcmp, ConcurrentChecksEachFindTheirOwnReply)
{
    PosixSensor sensor;
    // Sixteen threads share one sensor and ping the same address at once; every result must be
    // Available, so each probe has to match its own reply and not another's.
    std::vector<SensorResult> results(16);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] { r = sensor.probeIcmp("127.0.0.1", kGenerous); });
    for (auto& t : threads)
        t.join();
    if (results[0].status == ProbeStatus::Error && !results[0].details.empty())
        GTEST_SKIP() << results[0].details;
    for (const auto& r : results)
        EXPECT_EQ(r.status, ProbeStatus::Available);
}

TEST_F(PosixSensorIcmpNetwork, DatagramSocketWhenThePingGroupRangeAllows)
{
    // With ping sockets allowed in the client, open must give a datagram socket, and pings must
    // still succeed.
    ASSERT_TRUE(network_->allowPingSocketsInClient(true));
    EXPECT_EQ(socketKindInClient(), IcmpSocket::Kind::Datagram);
    EXPECT_EQ(pingFromClient(TestNetwork::kPeerAddress, kGenerous).status, ProbeStatus::Available);
    EXPECT_EQ(pingFromClient("127.0.0.1", kGenerous).status, ProbeStatus::Available);
}

TEST_F(PosixSensorIcmpNetwork, RawSocketOtherwise)
{
    ASSERT_TRUE(network_->allowPingSocketsInClient(false));
    EXPECT_EQ(socketKindInClient(), IcmpSocket::Kind::Raw);
    EXPECT_EQ(pingFromClient(TestNetwork::kPeerAddress, kGenerous).status, ProbeStatus::Available);
    // On loopback a raw socket also sees our own echo request first.
    EXPECT_EQ(pingFromClient("127.0.0.1", kGenerous).status, ProbeStatus::Available);
}

TEST_F(PosixSensorIcmpNetwork, DroppedEchoIsATimeoutAndARejectIsAnError)
{
    ASSERT_TRUE(network_->addPeerInputRule("ip daddr 10.77.0.2 icmp type echo-request drop"));
    ASSERT_TRUE(network_->execInPeer("ip addr add 10.77.0.3/32 dev lo"));
    ASSERT_TRUE(network_->addPeerInputRule("ip daddr 10.77.0.3 icmp type echo-request reject with icmp type host-unreachable"));
    // Both socket kinds must classify drop and reject the same way.
    for (bool datagram : {true, false}) {
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        const SensorResult dropped = pingFromClient(TestNetwork::kPeerAddress, kShort);
        EXPECT_EQ(dropped.status, ProbeStatus::Timeout) << "datagram=" << datagram;
        EXPECT_EQ(dropped.latency, -1);
        const SensorResult rejected = pingFromClient("10.77.0.3", kGenerous);
        EXPECT_EQ(rejected.status, ProbeStatus::Error) << "datagram=" << datagram;
        EXPECT_EQ(rejected.latency, -1);
    }
}

// The "host unreachable" that our own kernel sends when the neighbour lookup
// fails means the host did not answer; one from a router or the peer itself
// (above) stays an error.
TEST_F(PosixSensorIcmpNetwork, DeadNeighbourIsATimeout)
{
    ASSERT_TRUE(network_->shortenNeighbourLookupInClient());
    for (bool datagram : {true, false}) {
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        const SensorResult r = pingFromClient("10.77.0.99", kGenerous);
        EXPECT_EQ(r.status, ProbeStatus::Timeout) << "datagram=" << datagram;
        EXPECT_EQ(r.latency, -1);
    }
}

TEST_F(PosixSensorIcmpNetwork, OtherEchoTrafficDoesNotEndTheWait)
{
    // While our echo to the peer is dropped, replies to other echoes (ours on
    // other sequence numbers, ping's with its own identifier) keep arriving.
    ASSERT_TRUE(network_->addPeerInputRule("ip daddr 10.77.0.2 icmp type echo-request drop"));
    for (bool datagram : {true, false}) {
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        std::atomic<bool> done{false};
        // A second sensor pings loopback in a loop, and ping sends eight echoes with its own
        // identifier, so unrelated replies keep arriving while the probe of the peer waits.
        std::thread noise([&] {
            network_->inClient([&] {
                PosixSensor other;
                while (!done)
                    other.probeIcmp("127.0.0.1", kShort);
            });
        });
        std::thread ping([&] { network_->execInClient("ping -c 8 -i 0.05 -q 127.0.0.1"); });
        const SensorResult r = pingFromClient(TestNetwork::kPeerAddress, kShort);
        // done is set only after the probe returns, so the noise covers the whole wait.
        done = true;
        noise.join();
        ping.join();
        EXPECT_EQ(r.status, ProbeStatus::Timeout) << "datagram=" << datagram;
    }
}

TEST_F(PosixSensorIcmpNetwork, WithoutAnyIcmpSocketTheDetailsSayWhy)
{
    ASSERT_TRUE(network_->allowPingSocketsInClient(false));
    // Disallowed ping sockets plus a dropped CAP_NET_RAW leave no way to open an ICMP socket.
    const SensorResult r = pingFromClient(TestNetwork::kPeerAddress, kShort, true);
    EXPECT_EQ(r.status, ProbeStatus::Error);
    EXPECT_NE(r.details.find("ping_group_range"), std::string::npos) << r.details;
    EXPECT_NE(r.details.find("CAP_NET_RAW"), std::string::npos) << r.details;
}
