// Whatever the peer does, a check returns a status within its timeout plus a
// small margin, never throws, and leaves no descriptor behind.
#include "engine/posix_sensor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

constexpr int kTimeout = 300;  // ms
constexpr int kMargin = 250;   // ms a check may overrun: scheduling on a shared, busy machine

struct Kind {
    std::string name;
    std::function<SensorResult()> probe;
};

// Runs every kind `rounds` times, all kinds side by side each round, and
// returns the names of checks that overran, with their elapsed time.
std::vector<std::string> runAll(const std::vector<Kind>& kinds, int rounds)
{
    std::vector<std::string> overruns;
    std::mutex m;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> threads;
        for (const auto& kind : kinds) {
            threads.emplace_back([&] {
                const auto start = std::chrono::steady_clock::now();
                kind.probe();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
                if (ms > kTimeout + kMargin) {
                    std::lock_guard lock(m);
                    overruns.push_back(kind.name + ": " + std::to_string(ms) + " ms");
                }
            });
        }
        for (auto& t : threads)
            t.join();
    }
    return overruns;
}

}  // namespace

TEST(PosixSensorDeadline, MisbehavingPeersNeitherHoldTheCheckNorLeakDescriptors)
{
    std::unique_ptr<TestTlsFiles> files;
    try {
        files = std::make_unique<TestTlsFiles>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot make test certificates: " << e.what();
    }
    const int before = openDescriptorCount();
    {
        PosixSensor sensor;
        ASSERT_TRUE(sensor.addTrustedCaFile(files->path("ca.pem")));
        const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
        TestTcpServer silent(holdSilently());
        TestTcpServer neverCloses(answer(ok, true));
        TestTcpServer trickling(trickle(ok + "body", 40));
        TestTcpServer endless(endlessBody());
        TestTcpServer resetting(resetAtOnce());
        TestTcpServer garbage(answer(std::string(100000, 'g')));
        TestTlsServer tlsTrickling(files->path("server.pem"), files->path("server.key"),
                                   TestTlsServer::trickle(ok + "body", 40));
        TestTlsServer tlsSelfSigned(files->path("self.pem"), files->path("self.key"), TestTlsServer::answer(ok));
        TestUdpServer udpSilent(TestUdpServer::Mode::Silent);
        ClosedTcpPort closed;
        const std::uint16_t udpClosed = unusedUdpPort();
        const std::string lo = "127.0.0.1";
        auto& s = sensor;

        const std::vector<Kind> slowPeers = {
            {"tcp accepting", [&] { return s.probeTcp(lo, silent.port(), kTimeout); }},
            {"udp silent", [&] { return s.probeUdp(lo, udpSilent.port(), kTimeout); }},
            {"http silent", [&] { return s.probeHttp(lo, silent.port(), 200, kTimeout); }},
            {"http never closes", [&] { return s.probeHttp(lo, neverCloses.port(), 200, kTimeout); }},
            {"http trickle", [&] { return s.probeHttp(lo, trickling.port(), 200, kTimeout); }},
            {"http endless", [&] { return s.probeHttp(lo, endless.port(), 200, kTimeout); }},
            {"https no handshake", [&] { return s.probeHttps(lo, silent.port(), 200, kTimeout); }},
            {"https never closes", [&] { return s.probeHttps(lo, neverCloses.port(), 200, kTimeout); }},
            {"https trickle", [&] { return s.probeHttps("localhost", tlsTrickling.port(), 200, kTimeout); }},
            {"https garbage", [&] { return s.probeHttps(lo, garbage.port(), 200, kTimeout); }},
            {"icmp loopback", [&] { return s.probeIcmp(lo, kTimeout); }},
        };
        const std::vector<Kind> quickPeers = {
            {"tcp closed", [&] { return s.probeTcp(lo, closed.port(), kTimeout); }},
            {"udp unreachable", [&] { return s.probeUdp(lo, udpClosed, kTimeout); }},
            {"http reset", [&] { return s.probeHttp(lo, resetting.port(), 200, kTimeout); }},
            {"http garbage", [&] { return s.probeHttp(lo, garbage.port(), 200, kTimeout); }},
            {"http closed", [&] { return s.probeHttp(lo, closed.port(), 200, kTimeout); }},
            {"https reset", [&] { return s.probeHttps(lo, resetting.port(), 200, kTimeout); }},
            {"https self-signed", [&] { return s.probeHttps(lo, tlsSelfSigned.port(), 200, kTimeout); }},
            {"unresolvable", [&] { return s.probeHttp("x.tellurivane.invalid", 80, 200, kTimeout); }},
        };
        EXPECT_EQ(runAll(slowPeers, 4), std::vector<std::string>{});
        EXPECT_EQ(runAll(quickPeers, 25), std::vector<std::string>{});
    }
    // Servers are gone too: every descriptor of either side must be closed.
    // A name lookup abandoned at its deadline finishes on its own thread and
    // may hold its resolver socket a moment longer; a leak would stay. Fewer
    // than before is fine: the name service an earlier test left running
    // closes its sockets once idle.
    for (int i = 0; i < 100 && openDescriptorCount() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(openDescriptorCount(), before);
}
