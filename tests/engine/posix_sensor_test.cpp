/*
 * Tests the blocking TCP, UDP, HTTP and ICMP probes of PosixSensor against servers on loopback
 * ports, comparing the status, latency and details each result carries. Each test builds its own
 * sensor and servers. One test also runs an HTTP check through a carrier, and the last few cover
 * host-text checking, the resolver helpers and createSensor.
 */
#include "engine/posix_sensor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/probe_carrier.h"
#include "engine/probe_request.h"

#include "tests/support/net_tcp_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

constexpr int kShort = 400;      // ms: timeout for peers that never finish
constexpr int kGenerous = 3000;  // ms: timeout for peers that answer at once
// The .invalid top-level name is reserved never to resolve, so every lookup of this name fails.
constexpr const char* kUnresolvable = "no-such-host.tellurivane.invalid";

// One-letter aliases keep the case tables short.
const ProbeStatus A = ProbeStatus::Available, T = ProbeStatus::Timeout, R = ProbeStatus::Refused,
                  E = ProbeStatus::Error;

}  // namespace

TEST(PosixSensorTcp, AcceptingClosedAndUnresolvable)
{
    PosixSensor sensor;
    TestTcpServer accepting(holdSilently());
    ClosedTcpPort closed;

    const SensorResult up = sensor.probeTcp("127.0.0.1", accepting.port(), kGenerous);
    EXPECT_EQ(up.status, A);
    // An available check reports a measured latency, while a refused one reports -1.
    EXPECT_GE(up.latency, 0);
    EXPECT_EQ(up.details, "");

    const SensorResult byName = sensor.probeTcp("localhost", accepting.port(), kGenerous);
    EXPECT_EQ(byName.status, A);

    const SensorResult refused = sensor.probeTcp("127.0.0.1", closed.port(), kGenerous);
    EXPECT_EQ(refused.status, R);
    EXPECT_EQ(refused.latency, -1);

    // A name that cannot be resolved reads Error, never Refused, because no port was ever tried.
    EXPECT_EQ(sensor.probeTcp(kUnresolvable, accepting.port(), kGenerous).status, E);
    // "::1" resolves, but the server listens only on the IPv4 loopback, so the connection is
    // refused.
    EXPECT_EQ(sensor.probeTcp("::1", accepting.port(), kGenerous).status, R) << "probed over IPv6, where no one listens";
}

TEST(PosixSensorUdp, EchoSilentUnreachableAndUnresolvable)
{
    PosixSensor sensor;
    TestUdpServer echo(TestUdpServer::Mode::Echo);
    TestUdpServer empty(TestUdpServer::Mode::EmptyReply);
    TestUdpServer silent(TestUdpServer::Mode::Silent);
    // Nothing is bound on this port, so the kernel's port-unreachable answer lets the probe report
    // Refused.
    const std::uint16_t unreachable = unusedUdpPort();

    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        ProbeStatus status;
    };
    const std::vector<Case> cases = {
        {"echo", "127.0.0.1", echo.port(), A},
        {"empty answer", "localhost", empty.port(), A},
        {"silent", "127.0.0.1", silent.port(), T},
        {"port unreachable", "127.0.0.1", unreachable, R},
        {"unresolvable", kUnresolvable, echo.port(), E},
    };
    for (const auto& c : cases) {
        const SensorResult r = sensor.probeUdp(c.host, c.port, kShort);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Only Available cases carry a latency of zero or more; every other outcome reads below
        // zero.
        EXPECT_EQ(r.latency >= 0, c.status == A) << c.name;
        EXPECT_EQ(r.details, "") << c.name;
    }
    // A port without a protocol of its own gets one zero byte.
    ASSERT_EQ(echo.received().size(), 1u);
    EXPECT_EQ(echo.received()[0], std::vector<std::uint8_t>{0x00});
}

TEST(PosixSensorHttp, ServerBehaviours)
{
    struct Case {
        const char* name;
        TcpHandler handler;
        std::int32_t expected;
        ProbeStatus status;
        const char* details;
        bool measured;
    };
    // With 200 expected, 2xx and 3xx read Available, 404 Refused and 503 Error, and an expected
    // 401 reads Available. Details are "HTTP:<code>" for a parsed status line, "HTTP:error" for a
    // complete line that is not one, and empty when no whole line came.
    const std::vector<Case> cases = {
        {"200", answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"), 200, A, "HTTP:200", true},
        {"301", answer("HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\n\r\n"), 200, A, "HTTP:301", true},
        {"404", answer("HTTP/1.0 404 Not Found\r\n\r\n"), 200, R, "HTTP:404", true},
        {"503", answer("HTTP/1.1 503\r\n\r\n"), 200, E, "HTTP:503", true},
        {"401 expected", answer("HTTP/1.1 401 Unauthorized\r\n\r\n"), 401, A, "HTTP:401", true},
        {"garbage line", answer("garbage garbage\r\n"), 200, E, "HTTP:error", false},
        {"garbage without line end", answer("<html>garbage</html>"), 200, E, "", false},
        {"status line without line end", answer("HTTP/1.1 200 OK"), 200, E, "", false},
        {"bare line feeds", answer("HTTP/1.1 200 OK\nServer: bare\n\nbody"), 200, A, "HTTP:200", true},
        {"nothing, then close", answer(""), 200, E, "", false},
        {"reset", resetAtOnce(), 200, E, "", false},
        // Peers that never finish: the check still ends at its deadline and
        // judges what arrived by then.
        {"never closes", answer("HTTP/1.1 200 OK\r\n\r\n", true), 200, A, "HTTP:200", true},
        {"endless body", endlessBody(), 200, A, "HTTP:200", true},
        {"slow trickle", trickle("HTTP/1.1 200 OK\r\n\r\n", 100), 200, E, "", false},
        {"silent", holdSilently(), 200, E, "", false},
    };
    // One sensor serves every case, and each case gets a fresh server so no connection state
    // carries over.
    PosixSensor sensor;
    for (const auto& c : cases) {
        TestTcpServer server(c.handler);
        const SensorResult r = sensor.probeHttp("127.0.0.1", server.port(), c.expected, kShort);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.details, c.details) << c.name;
        EXPECT_EQ(r.latency >= 0, c.measured) << c.name;
    }
}

// The status line decides; what follows it is not downloaded. A server that
// streams without end would otherwise be read until the deadline on every
// check, and the download time reported as the latency.
TEST(PosixSensorHttp, StopsReadingOnceTheStatusLineIsIn)
{
    // The server adds each byte it writes to this counter, so the test can see how much was read.
    std::atomic<std::uint64_t> sent{0};
    PosixSensor sensor;
    TestTcpServer server(endlessBody(&sent));
    const SensorResult r = sensor.probeHttp("127.0.0.1", server.port(), 200, kGenerous);
    EXPECT_EQ(r.status, A);
    EXPECT_EQ(r.details, "HTTP:200");
    EXPECT_GE(r.latency, 0);
    // No more than the socket buffers hold before the check hangs up.
    EXPECT_LT(sent.load(), 64u << 20);
}

// A server that ends its lines with a bare LF and keeps the connection open:
// the first LF ends the status line, so the check ends as soon as it is in,
// not at its deadline, on either engine.
TEST(PosixSensorHttp, BareLineFeedEndsTheStatusLineOnAConnectionKeptOpen)
{
    PosixSensor sensor;
    TestTcpServer server(answer("HTTP/1.1 200 OK\n\n", true));
    ProbeRequest request;
    request.host = "127.0.0.1";
    request.protocol = Protocol::HTTP;
    request.port = server.port();
    request.timeoutMs = kGenerous;
    SensorResult carried;
    {
        std::promise<SensorResult> outcome;
        // The argument bounds the checks the carrier keeps in flight at once.
        const auto carrier = sensor.carrier(4);
        carrier->start(request, [&](SensorResult r) { outcome.set_value(std::move(r)); });
        // get() blocks until the carrier's loop calls the callback with the outcome.
        carried = outcome.get_future().get();
    }
    // The blocking path and the carrier path face the same server and must meet the same
    // expectations.
    for (const SensorResult& r : {sensor.probeHttp("127.0.0.1", server.port(), 200, kGenerous), carried}) {
        EXPECT_EQ(r.status, A);
        EXPECT_EQ(r.details, "HTTP:200");
        EXPECT_GE(r.latency, 0);
        // kGenerous / 2 is 1500 ms, well under the 3000 ms deadline, so reading on until the
        // deadline would fail this check.
        EXPECT_LT(r.latency, kGenerous / 2) << "read on until the deadline";
    }
}

TEST(PosixSensorHttp, ConnectFailuresAreClassifiedLikeTcp)
{
    PosixSensor sensor;
    ClosedTcpPort closed;
    const SensorResult refused = sensor.probeHttp("127.0.0.1", closed.port(), 200, kGenerous);
    EXPECT_EQ(refused.status, R);
    EXPECT_EQ(refused.latency, -1);
    // No status line was read, so details stay empty, the same as for a plain TCP refusal.
    EXPECT_EQ(refused.details, "");
    EXPECT_EQ(sensor.probeHttp(kUnresolvable, closed.port(), 200, kGenerous).status, E);
}

TEST(PosixSensorHttp, SendsTheRequestWithTheHostText)
{
    std::string seen;
    std::mutex m;
    // The handler runs on the server's thread, so the mutex guards seen until the test thread
    // reads it.
    TestTcpServer server([&](int fd, Stopping stopping) {
        const std::string head = readRequestHead(fd, stopping);
        {
            std::lock_guard lock(m);
            seen = head;
        }
        sendAll(fd, "HTTP/1.1 200 OK\r\n\r\n", stopping);
    });
    PosixSensor sensor;
    EXPECT_EQ(sensor.probeHttp("localhost", server.port(), 200, kGenerous).status, A);
    std::lock_guard lock(m);
    // The Host header carries the name exactly as given, not the address it resolved to.
    EXPECT_EQ(seen, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

TEST(PosixSensor, HostTextWithLineBreaksIsRefusedBeforeAnythingIsSent)
{
    TestTcpServer server(answer("HTTP/1.1 200 OK\r\n\r\n"));
    TestUdpServer udp(TestUdpServer::Mode::Echo);
    PosixSensor sensor;
    // Each host has a line break or an embedded NUL; the explicit length of 14 (9 address
    // characters, the NUL and "evil") keeps the NUL in the string.
    const std::vector<std::string> hosts = {"127.0.0.1\r\nX-Injected: 1", "127.0.0.1\n", "127.0.0.1\r",
                                            std::string("127.0.0.1\0evil", 14)};
    for (const auto& host : hosts) {
        EXPECT_EQ(sensor.probeHttp(host, server.port(), 200, kGenerous).status, E);
        EXPECT_EQ(sensor.probeHttps(host, server.port(), 200, kGenerous).status, E);
        EXPECT_EQ(sensor.probeTcp(host, server.port(), kGenerous).status, E);
        EXPECT_EQ(sensor.probeUdp(host, udp.port(), kGenerous).status, E);
        EXPECT_EQ(sensor.probeIcmp(host, kGenerous).status, E);
    }
    // No accepted connection and no datagram show that every probe rejected the host before it
    // connected or sent.
    EXPECT_EQ(server.accepted(), 0);
    EXPECT_TRUE(udp.received().empty());
}

TEST(PosixSensor, EmptyHostIsAnError)
{
    PosixSensor sensor;
    // An empty host is an Error for both the port-based and the ICMP probes.
    EXPECT_EQ(sensor.probeTcp("", 80, kShort).status, E);
    EXPECT_EQ(sensor.probeIcmp("", kShort).status, E);
}

TEST(PosixSensor, ResolversGiveAddressTexts)
{
    // Each resolver returns a success flag and the numeric address text; resolveIpv4 gives IPv4
    // only, so "::1" fails there but passes resolveAddress.
    EXPECT_EQ(resolveIpv4("127.0.0.1"), std::make_pair(true, std::string("127.0.0.1")));
    EXPECT_EQ(resolveIpv4("localhost"), std::make_pair(true, std::string("127.0.0.1")));
    EXPECT_FALSE(resolveIpv4("::1").first);
    EXPECT_EQ(resolveAddress("::1"), std::make_pair(true, std::string("::1")));
    EXPECT_EQ(resolveAddress("127.0.0.1"), std::make_pair(true, std::string("127.0.0.1")));
    EXPECT_FALSE(resolveAddress(kUnresolvable).first);
    EXPECT_FALSE(resolveIpv4(kUnresolvable).first);
}

TEST(PosixSensor, CreateSensorGivesAWorkingSensor)
{
    // The factory must return a non-null sensor that probes like a PosixSensor.
    auto sensor = createSensor();
    ASSERT_NE(sensor, nullptr);
    TestTcpServer server(holdSilently());
    EXPECT_EQ(sensor->probeTcp("127.0.0.1", server.port(), kGenerous).status, A);
}
