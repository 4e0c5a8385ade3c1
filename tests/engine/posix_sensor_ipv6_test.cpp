// Every check over IPv6: servers on ::1 and on a namespace's IPv6 link,
// literals with and without brackets, a target pinned to one family, the
// address probed in the result, through the blocking checks and the reactor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/icmp_socket.h"
#include "engine/posix_sensor.h"
#include "engine/probe_carrier.h"
#include "engine/probe_request.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

// Short aliases keep the case tables below on one line each.
constexpr ProbeStatus A = ProbeStatus::Available, T = ProbeStatus::Timeout, E = ProbeStatus::Error;
constexpr int kShort = 400;
constexpr int kGenerous = 3000;
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";

// Port 0 suits ICMP, family Any lets resolution choose, and the timeout defaults to kGenerous.
ProbeRequest request(std::string host, Protocol protocol, std::uint16_t port = 0,
                     AddressFamily family = AddressFamily::Any, int timeoutMs = kGenerous)
{
    ProbeRequest r;
    r.host = std::move(host);
    r.protocol = protocol;
    r.port = port;
    r.family = family;
    r.timeoutMs = timeoutMs;
    return r;
}

// Runs the requests on the sensor's reactor, all at once; outcomes in order.
std::vector<SensorResult> throughReactor(Sensor& sensor, const std::vector<ProbeRequest>& requests)
{
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::optional<SensorResult>> results(requests.size());
    std::size_t count = 0;
    {
        // Every request starts before any wait, so they run concurrently. Each callback stores its
        // result at its own index i and counts it under mutex.
        auto carrier = sensor.carrier(64);
        for (std::size_t i = 0; i < requests.size(); ++i)
            carrier->start(requests[i], [&, i](SensorResult r) {
                std::lock_guard lock(mutex);
                results[i] = std::move(r);
                ++count;
                done.notify_all();
            });
        std::unique_lock lock(mutex);
        // The wait is capped at 60 s. The carrier then goes out of scope at the end of this block,
        // before the results are read.
        done.wait_for(lock, std::chrono::seconds(60), [&] { return count == requests.size(); });
    }
    std::vector<SensorResult> out;
    for (auto& r : results)
        out.push_back(r.value_or(SensorResult{}));
    return out;
}

// boundSocket throws when it cannot bind ::1, which is taken to mean there is no IPv6 loopback; on
// success the socket is closed at once.
bool hasIpv6Loopback()
{
    try {
        std::uint16_t port = 0;
        ::close(boundSocket("::1", SOCK_STREAM, port));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

class Ipv6Loopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasIpv6Loopback())
            GTEST_SKIP() << "no IPv6 loopback address here";
    }
    PosixSensor sensor_;
};

}  // namespace

TEST_F(Ipv6Loopback, TcpUdpAndHttpWithAndWithoutBrackets)
{
    TestTcpServer accepting(holdSilently(), "::1");
    TestUdpServer echo(TestUdpServer::Mode::Echo, "::1");
    std::mutex mutex;
    std::vector<std::string> heads;
    TestTcpServer web(
        [&](int fd, Stopping stopping) {
            const std::string head = readRequestHead(fd, stopping);
            {
                std::lock_guard lock(mutex);
                heads.push_back(head);
            }
            sendAll(fd, kOk, stopping);
        },
        "::1");

    // Bare and bracketed literals must reach the same servers and report ::1 as the address
    // probed.
    for (const char* host : {"::1", "[::1]"}) {
        const SensorResult tcp = sensor_.probeTcp(host, accepting.port(), kGenerous);
        EXPECT_EQ(tcp.status, A) << host;
        EXPECT_GE(tcp.latency, 0) << host;
        EXPECT_EQ(tcp.address, "::1") << host;
        const SensorResult udp = sensor_.probeUdp(host, echo.port(), kGenerous);
        EXPECT_EQ(udp.status, A) << host;
        EXPECT_EQ(udp.address, "::1") << host;
        const SensorResult http = sensor_.probeHttp(host, web.port(), 200, kGenerous);
        EXPECT_EQ(http.status, A) << host;
        EXPECT_EQ(http.details, "HTTP:200") << host;
    }
    std::lock_guard lock(mutex);
    // One HTTP probe per literal form gives two heads, and both must carry the bracketed Host
    // form.
    ASSERT_EQ(heads.size(), 2u);
    for (const std::string& head : heads)
        EXPECT_NE(head.find("\r\nHost: [::1]\r\n"), std::string::npos) << head;
}

// An IPv4-mapped IPv6 literal stands for an IPv4 address: every check
// probes that address over IPv4 (an ICMPv6 echo to it would never be
// answered), reports it in dotted form, and a target pinned to IPv4 keeps it.
// No IPv6 needed, so no fixture.
TEST(MappedIpv4Address, ProbedAsTheIpv4AddressItStandsFor)
{
    PosixSensor sensor;
    TestTcpServer accepting(holdSilently());
    TestUdpServer echo(TestUdpServer::Mode::Echo);
    TestTcpServer web(answer(kOk));
    const std::string mapped = "::ffff:127.0.0.1";
    const std::vector<ProbeRequest> requests = {
        request(mapped, Protocol::TCP, accepting.port()),
        request("[" + mapped + "]", Protocol::TCP, accepting.port(), AddressFamily::IPv4),
        request(mapped, Protocol::UDP, echo.port()),
        request(mapped, Protocol::HTTP, web.port()),
        request(mapped, Protocol::ICMP),
        request(mapped, Protocol::ICMP, 0, AddressFamily::IPv4),
    };
    // ICMP cases are skipped when a plain loopback ping fails, because this process may have no
    // ICMP socket at all.
    const bool canPing = sensor.probeIcmp("127.0.0.1", kGenerous).status == A;
    // All requests run on the reactor first; each is then repeated as a blocking probe, and both
    // results must match.
    const auto carried = throughReactor(sensor, requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].protocol == Protocol::ICMP && !canPing)
            continue;
        const SensorResult blocking = sensor.probe(requests[i]);
        for (const SensorResult& r : {blocking, carried[i]}) {
            EXPECT_EQ(r.status, A) << i << " " << requests[i].host;
            EXPECT_EQ(r.address, "127.0.0.1") << i << " " << requests[i].host;
        }
    }
}

TEST_F(Ipv6Loopback, AFamilyPinnedByTheTargetIsKept)
{
    TestTcpServer accepting6(holdSilently(), "::1");
    TestTcpServer accepting4(holdSilently(), "127.0.0.1");
    struct Case {
        std::string host;
        AddressFamily family;
        std::uint16_t port;
        ProbeStatus status;
        std::string address;
    };
    const std::vector<Case> cases{
        {"::1", AddressFamily::Any, accepting6.port(), A, "::1"},
        {"::1", AddressFamily::IPv6, accepting6.port(), A, "::1"},
        {"[::1]", AddressFamily::IPv4, accepting6.port(), E, ""},  // an IPv6 literal is never IPv4
        {"127.0.0.1", AddressFamily::IPv6, accepting4.port(), E, ""},
        {"127.0.0.1", AddressFamily::IPv4, accepting4.port(), A, "127.0.0.1"},
        {"localhost", AddressFamily::IPv4, accepting4.port(), A, "127.0.0.1"},
    };
    std::vector<ProbeRequest> requests;
    for (const Case& c : cases)
        requests.push_back(request(c.host, Protocol::TCP, c.port, c.family));
    const std::vector<SensorResult> reactor = throughReactor(sensor_, requests);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SensorResult blocking = sensor_.probe(requests[i]);
        EXPECT_EQ(blocking.status, cases[i].status) << cases[i].host << " family " << toString(cases[i].family);
        EXPECT_EQ(blocking.address, cases[i].address) << cases[i].host;
        EXPECT_EQ(reactor[i].status, cases[i].status) << "reactor: " << cases[i].host;
        EXPECT_EQ(reactor[i].address, cases[i].address) << "reactor: " << cases[i].host;
    }
}

TEST_F(Ipv6Loopback, IcmpV6EchoBlockingAndThroughTheReactor)
{
    const SensorResult blocking = sensor_.probeIcmp("::1", kGenerous);
    if (blocking.status == E && !blocking.details.empty())
        GTEST_SKIP() << blocking.details;
    EXPECT_EQ(blocking.status, A);
    EXPECT_GE(blocking.latency, 0);
    EXPECT_EQ(blocking.address, "::1");
    // Echoes of both families side by side on the reactor's two sockets.
    std::vector<ProbeRequest> requests;
    for (int i = 0; i < 20; ++i)
        requests.push_back(request(i % 2 ? "[::1]" : "127.0.0.1", Protocol::ICMP));
    const auto results = throughReactor(sensor_, requests);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].status, A) << i;
        EXPECT_EQ(results[i].address, i % 2 ? "::1" : "127.0.0.1") << i;
    }
}

// --- HTTPS over IPv6 and certificate ends ---

class Ipv6Https : public Ipv6Loopback {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in the base SetUp returns only from that call, so IsSkipped stops the
        // certificates from being made on hosts without IPv6 loopback.
        Ipv6Loopback::SetUp();
        if (IsSkipped())
            return;
        try {
            files_ = std::make_unique<TestTlsFiles>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "cannot make test certificates: " << e.what();
        }
        ASSERT_TRUE(sensor_.addTrustedCaFile(files_->path("ca.pem")));
    }
    TestTlsServer serverWith(const std::string& name, const std::string& address = "127.0.0.1")
    {
        return TestTlsServer(files_->path(name + ".pem"), files_->path(name + ".key"), TestTlsServer::answer(kOk),
                             address);
    }
    std::unique_ptr<TestTlsFiles> files_;
};

TEST_F(Ipv6Https, CertificateIsCheckedAgainstTheIpv6Address)
{
    auto withSan = serverWith("server6", "::1");
    auto withoutSan = serverWith("server", "::1");  // names localhost and 127.0.0.1 only
    for (const char* host : {"::1", "[::1]"}) {
        const SensorResult good = sensor_.probeHttps(host, withSan.port(), 200, kGenerous);
        EXPECT_EQ(good.status, A) << host;
        EXPECT_EQ(good.details, "HTTP:200") << host;
        EXPECT_EQ(good.address, "::1") << host;
        // A certificate that lacks the ::1 address must fail with either literal form.
        EXPECT_EQ(sensor_.probeHttps(host, withoutSan.port(), 200, kGenerous).status, E) << host;
    }
    auto reactor = throughReactor(sensor_, {request("[::1]", Protocol::HTTPS, withSan.port()),
                                            request("::1", Protocol::HTTPS, withoutSan.port())});
    EXPECT_EQ(reactor[0].status, A);
    EXPECT_EQ(reactor[1].status, E);
}

TEST_F(Ipv6Https, DaysLeftOnTheVerifiedCertificate)
{
    struct Case {
        const char* name;
        ProbeStatus status;
        std::int32_t minDays, maxDays;  // whole days, rounded down
        const char* yearPrefix;
    };
    const Case cases[] = {
        // Made moments ago: the whole days left are the days it was made
        // for, or one less once a second has passed.
        {"server", A, 1, 2, ""},
        {"soon", A, 2, 3, ""},
        {"far", A, 2800000, 2900000, "9966-"},
        {"ended", E, ScanResult::kNoTlsDays, ScanResult::kNoTlsDays, ""},  // still an error, nothing read
    };
    for (const Case& c : cases) {
        auto server = serverWith(c.name);
        const SensorResult r = sensor_.probeHttps("127.0.0.1", server.port(), 200, kGenerous);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_GE(r.tlsDaysLeft, c.minDays) << c.name;
        EXPECT_LE(r.tlsDaysLeft, c.maxDays) << c.name;
        if (c.status == A) {
            // Only the length is compared against the sample timestamp, along with the year prefix
            // where one is given. An empty prefix always matches, because rfind of an empty string
            // at position 0 returns 0.
            EXPECT_EQ(r.tlsNotAfter.size(), std::string("2025-01-02 03:04:05 UTC").size()) << r.tlsNotAfter;
            EXPECT_EQ(r.tlsNotAfter.rfind(c.yearPrefix, 0), 0u) << r.tlsNotAfter;
        } else {
            EXPECT_EQ(r.tlsNotAfter, "") << c.name;
        }
        const auto viaReactor = throughReactor(sensor_, {request("127.0.0.1", Protocol::HTTPS, server.port())});
        // The same reading, unless a whole day ran out between the two probes
        // (a certificate made for whole days crosses one a second after it is made).
        EXPECT_LE(viaReactor[0].tlsDaysLeft, r.tlsDaysLeft) << c.name;
        // The reactor reading may be at most one day lower, and never below minDays. The widening
        // to 64 bits keeps the minus one from wrapping.
        EXPECT_GE(viaReactor[0].tlsDaysLeft, std::max<std::int64_t>(c.minDays, std::int64_t{r.tlsDaysLeft} - 1)) << c.name;
    }
}

// --- in namespaces with an IPv6 link ---

class Ipv6Network : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = TestNetwork::unavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "namespace tests skipped: " << why;
        network_ = std::make_unique<TestNetwork>();
        // Every test here needs the IPv6 link, so failing to add it fails SetUp.
        ASSERT_TRUE(network_->addIpv6());
    }
    // Runs the blocking probe inside the client namespace.
    SensorResult fromClient(const ProbeRequest& r)
    {
        SensorResult out;
        network_->inClient([&] { out = sensor_.probe(r); });
        return out;
    }
    std::vector<SensorResult> fromClientThroughReactor(const std::vector<ProbeRequest>& requests)
    {
        std::vector<SensorResult> out;
        network_->inClient([&] { out = throughReactor(sensor_, requests); });
        return out;
    }
    std::unique_ptr<TestNetwork> network_;
    PosixSensor sensor_;
};

TEST_F(Ipv6Network, IcmpV6OverDatagramAndRawSockets)
{
    // fd77::3 is put on the peer's loopback and routed via fd77::2, and its echoes are dropped, so
    // probes of it must time out.
    ASSERT_TRUE(network_->addPeerInputRule("ip6 daddr fd77::3 icmpv6 type echo-request drop"));
    ASSERT_TRUE(network_->execInPeer("ip addr add fd77::3/128 dev lo"));
    ASSERT_TRUE(network_->execInClient("ip -6 route add fd77::3 via fd77::2"));
    for (bool datagram : {true, false}) {
        ASSERT_TRUE(network_->allowPingSocketsInClient(datagram));
        std::optional<IcmpSocket::Kind> kind;
        network_->inClient([&] {
            // The IPv6 socket must be of the kind that the ping-socket setting selects, just as in
            // the IPv4 tests.
            if (auto s = IcmpSocket::open(AF_INET6))
                kind = s->kind();
        });
        EXPECT_EQ(kind, datagram ? IcmpSocket::Kind::Datagram : IcmpSocket::Kind::Raw);
        const SensorResult up = fromClient(request(TestNetwork::kPeerAddress6, Protocol::ICMP));
        EXPECT_EQ(up.status, A) << "datagram=" << datagram;
        EXPECT_EQ(up.address, TestNetwork::kPeerAddress6);
        const SensorResult dropped = fromClient(request("fd77::3", Protocol::ICMP, 0, AddressFamily::Any, kShort));
        EXPECT_EQ(dropped.status, T) << "datagram=" << datagram;
        EXPECT_EQ(dropped.latency, -1);
        // The reactor gets a reachable IPv6 echo, a dropped IPv6 echo and a reachable IPv4 echo at
        // once.
        const auto reactor = fromClientThroughReactor(
            {request("[fd77::2]", Protocol::ICMP), request("fd77::3", Protocol::ICMP, 0, AddressFamily::Any, kShort),
             request(TestNetwork::kPeerAddress, Protocol::ICMP)});
        EXPECT_EQ(reactor[0].status, A) << "datagram=" << datagram;
        EXPECT_EQ(reactor[1].status, T) << "datagram=" << datagram;
        EXPECT_EQ(reactor[2].status, A) << "datagram=" << datagram;
    }
}

TEST_F(Ipv6Network, TcpUdpAndHttpsToThePeerAndADroppedAddress)
{
    // Probes to fd78::9 in this range hear nothing, so both must time out rather than be refused.
    ASSERT_TRUE(network_->addSilentRange6("fd78::/64"));
    std::unique_ptr<TestTcpServer> accepting;
    std::unique_ptr<TestUdpServer> echo;
    std::unique_ptr<TestTlsFiles> files;
    std::unique_ptr<TestTlsServer> tls;
    try {
        files = std::make_unique<TestTlsFiles>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot make test certificates: " << e.what();
    }
    ASSERT_TRUE(sensor_.addTrustedCaFile(files->path("ca.pem")));
    // The servers bind the peer's IPv6 address, so they are created inside the peer namespace.
    network_->inPeer([&] {
        accepting = std::make_unique<TestTcpServer>(holdSilently(), TestNetwork::kPeerAddress6);
        echo = std::make_unique<TestUdpServer>(TestUdpServer::Mode::Echo, TestNetwork::kPeerAddress6);
        tls = std::make_unique<TestTlsServer>(files->path("server6.pem"), files->path("server6.key"),
                                              TestTlsServer::answer(kOk), TestNetwork::kPeerAddress6);
    });
    const std::vector<ProbeRequest> requests{
        request("fd77::2", Protocol::TCP, accepting->port()),
        request("[fd77::2]", Protocol::UDP, echo->port()),
        request("fd77::2", Protocol::HTTPS, tls->port()),
        request("fd78::9", Protocol::TCP, 80, AddressFamily::Any, kShort),
        request("fd78::9", Protocol::UDP, 53, AddressFamily::Any, kShort),
    };
    const std::vector<ProbeStatus> expected{A, A, A, T, T};
    const auto reactor = fromClientThroughReactor(requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(fromClient(requests[i]).status, expected[i]) << requests[i].host << " " << toString(requests[i].protocol);
        EXPECT_EQ(reactor[i].status, expected[i]) << "reactor: " << requests[i].host;
    }
    // Address and certificate days are checked only on the reactor's HTTPS result.
    EXPECT_EQ(reactor[2].address, "fd77::2");
    EXPECT_GE(reactor[2].tlsDaysLeft, 1);
    // The servers are destroyed inside the peer, in reverse order of creation, before the fixture
    // tears down the network.
    network_->inPeer([&] {
        tls.reset();
        echo.reset();
        accepting.reset();
    });
}
