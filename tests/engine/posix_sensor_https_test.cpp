/*
 * Exercises PosixSensor's HTTPS check against local TLS servers that present certificates made by
 * TestTlsFiles, whose CA the fixture trusts before each test. Each test starts a TestTlsServer
 * with a handler that decides how the peer behaves: it answers, trickles, sends an endless body or
 * inspects SNI. The test then probes it and compares the SensorResult status, details and latency.
 * The expectations fix how status lines map to Available, Refused and Error, that failed
 * certificate checks give Error with no latency or details, and that stalled peers end at the
 * caller's timeout.
 */
#include "engine/posix_sensor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/unique_fd.h"
#include "engine/probe_carrier.h"
#include "engine/probe_request.h"
#include "tests/engine/probe_collector.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"

using namespace net_test;

namespace {

// Timeout in milliseconds for probes that are meant to run into their deadline; kGenerous leaves
// room for probes that must finish.
constexpr int kShort = 400;
constexpr int kGenerous = 3000;
// A complete response with a two-byte body, used wherever the test needs a plain 200.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";

class PosixSensorHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so when TestTlsFiles cannot be built the CA line below
        // never runs with a null files_.
        try {
            files_ = std::make_unique<TestTlsFiles>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "cannot make test certificates (is the openssl command installed?): " << e.what();
        }
        // Every probe made through sensor_ trusts the test CA; the test that must not trust it
        // builds its own PosixSensor.
        ASSERT_TRUE(sensor_.addTrustedCaFile(files_->path("ca.pem")));
    }

    // Picks a certificate and key by stem, so "server" uses server.pem and server.key, and runs
    // handler for each connection.
    TestTlsServer serverWith(const std::string& name, TlsHandler handler)
    {
        return TestTlsServer(files_->path(name + ".pem"), files_->path(name + ".key"), std::move(handler));
    }

    std::unique_ptr<TestTlsFiles> files_;
    PosixSensor sensor_;
};

}  // namespace

TEST_F(PosixSensorHttps, StopsReadingOnceTheStatusLineIsIn)
{
    std::atomic<std::uint64_t> sent{0};
    auto server = serverWith("server", TestTlsServer::endlessBody(&sent));
    const SensorResult r = sensor_.probeHttps("127.0.0.1", server.port(), 200, kGenerous);
    EXPECT_EQ(r.status, ProbeStatus::Available);
    EXPECT_EQ(r.details, "HTTP:200");
    // endlessBody counts every byte it writes in sent. The sensor passes only if it quit after the
    // status line, well before 64 MiB (64u << 20) went out.
    EXPECT_LT(sent.load(), 64u << 20);
}

TEST_F(PosixSensorHttps, TrustedCertificateByNameAndByAddress)
{
    auto server = serverWith("server", TestTlsServer::answer(kOk));
    // The mapped form is checked against the certificate's IPv4 address.
    for (const char* host : {"localhost", "127.0.0.1", "::ffff:127.0.0.1"}) {
        const SensorResult r = sensor_.probeHttps(host, server.port(), 200, kGenerous);
        EXPECT_EQ(r.status, ProbeStatus::Available) << host;
        EXPECT_EQ(r.details, "HTTP:200") << host;
        // Any latency of 0 or more passes here; -1 is what the error cases report when no latency
        // was measured.
        EXPECT_GE(r.latency, 0) << host;
    }
}

TEST_F(PosixSensorHttps, StatusClassesAndTheExpectedStatus)
{
    struct Case {
        const char* response;
        std::int32_t expected;
        ProbeStatus status;
        const char* details;
    };
    // 404 against an expected 200 reads Refused and 503 reads Error. A status equal to the
    // expected one is Available even when it is a 4xx. A code that is not a number gives the
    // details HTTP:error.
    for (const auto& c : {Case{"HTTP/1.1 404 Not Found\r\n\r\n", 200, ProbeStatus::Refused, "HTTP:404"},
                          Case{"HTTP/1.1 503\r\n\r\n", 200, ProbeStatus::Error, "HTTP:503"},
                          Case{"HTTP/1.1 401 Unauthorized\r\n\r\n", 401, ProbeStatus::Available, "HTTP:401"},
                          Case{"HTTP/1.1 abc\r\n\r\n", 200, ProbeStatus::Error, "HTTP:error"}}) {
        // Each case gets its own server, so every probe sees only its own response.
        auto server = serverWith("server", TestTlsServer::answer(c.response));
        const SensorResult r = sensor_.probeHttps("localhost", server.port(), c.expected, kGenerous);
        EXPECT_EQ(r.status, c.status) << c.response;
        EXPECT_EQ(r.details, c.details) << c.response;
    }
}

TEST_F(PosixSensorHttps, UntrustedOrMismatchedCertificatesAreErrors)
{
    struct Case {
        const char* cert;
        const char* host;
    };
    // Both the self and the other certificates are tried by name and by address, and every pairing
    // must fail verification.
    for (const auto& c : {Case{"self", "localhost"}, Case{"self", "127.0.0.1"}, Case{"other", "localhost"},
                          Case{"other", "127.0.0.1"}}) {
        auto server = serverWith(c.cert, TestTlsServer::answer(kOk));
        const SensorResult r = sensor_.probeHttps(c.host, server.port(), 200, kGenerous);
        EXPECT_EQ(r.status, ProbeStatus::Error) << c.cert << " " << c.host;
        // A failed handshake leaves no measured latency and no HTTP details.
        EXPECT_EQ(r.latency, -1);
        EXPECT_EQ(r.details, "");
    }
}

TEST_F(PosixSensorHttps, WithoutTheTestCaTheSystemRootsDoNotTrustIt)
{
    auto server = serverWith("server", TestTlsServer::answer(kOk));
    // plain never had the test CA added, so only its default roots apply and the test chain is
    // rejected.
    PosixSensor plain;
    EXPECT_EQ(plain.probeHttps("localhost", server.port(), 200, kGenerous).status, ProbeStatus::Error);
}

TEST_F(PosixSensorHttps, SendsTheNameAsSniButNotAnAddress)
{
    std::mutex m;
    std::vector<std::string> names;
    // The handler runs on the server's side while the probes run here, so names is guarded by m;
    // each entry is the SNI the client sent, or (none).
    auto server = serverWith("server", [&](SSL* ssl, Stopping stopping) {
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        {
            std::lock_guard lock(m);
            names.push_back(sni ? sni : "(none)");
        }
        TestTlsServer::answer(kOk)(ssl, stopping);
    });
    EXPECT_EQ(sensor_.probeHttps("localhost", server.port(), 200, kGenerous).status, ProbeStatus::Available);
    EXPECT_EQ(sensor_.probeHttps("127.0.0.1", server.port(), 200, kGenerous).status, ProbeStatus::Available);
    std::lock_guard lock(m);
    // The probes run one after another, so the first entry comes from the name and the second from
    // the literal address, which must carry no SNI.
    EXPECT_EQ(names, (std::vector<std::string>{"localhost", "(none)"}));
}

TEST_F(PosixSensorHttps, PeersThatStallEndAtTheDeadline)
{
    // Three kinds of stall: a TCP listener that never speaks TLS, a closed port, and a TLS server
    // that sends its status line slowly.
    TestTcpServer noHandshake(holdSilently());
    ClosedTcpPort closed;
    auto trickling = serverWith("server", TestTlsServer::trickle("HTTP/1.1 200 OK\r\n\r\n", 100));

    const SensorResult stalled = sensor_.probeHttps("127.0.0.1", noHandshake.port(), 200, kShort);
    EXPECT_EQ(stalled.status, ProbeStatus::Error) << "a handshake that never completes";

    const SensorResult refused = sensor_.probeHttps("127.0.0.1", closed.port(), 200, kShort);
    // A closed port is turned away at connect time, so it reads Refused instead of waiting out
    // kShort.
    EXPECT_EQ(refused.status, ProbeStatus::Refused);

    const SensorResult slow = sensor_.probeHttps("localhost", trickling.port(), 200, kShort);
    EXPECT_EQ(slow.status, ProbeStatus::Error) << "no complete status line before the deadline";
}

// The loop is held up (a finished check's callback that takes its time, as
// a slow consumer of results would) right when the server's answer arrives,
// after the handshake and the request: the answer waits in the kernel
// meanwhile, and the latency is still the network's (the kernel's stamp of
// the record that brought the status line), not the time it waited for us.
TEST_F(PosixSensorHttps, BusyLoopIsNotCountedAsLatency)
{
    // 600 ms is twice the 300 ms latency bound checked at the end, so a latency that included the
    // stall would fail the test.
    constexpr auto kStall = std::chrono::milliseconds(600);
    // A UDP check waits for this socket's answer; its callback is the stall.
    UniqueFd trigger(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(trigger);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    // Binds to port 0 on loopback and reads the chosen port back with getsockname, so the UDP
    // request knows where to send.
    ASSERT_EQ(::bind(trigger.get(), reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    ASSERT_EQ(::getsockname(trigger.get(), reinterpret_cast<sockaddr*>(&self), &length), 0);
    // The five-second receive timeout stops recvfrom in the handler from blocking forever if the
    // UDP probe never arrives.
    const timeval patience{5, 0};
    ::setsockopt(trigger.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    auto server = serverWith("server", [&](SSL* ssl, Stopping stopping) {
        std::string head;
        char buffer[1024];
        // Reads until the blank line that ends the request head; stopping or a failed read ends
        // the handler without answering.
        while (!stopping && head.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // The request is in: answer the UDP check, whose callback then holds
        // the loop up, and send the status line once it surely does.
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        if (::recvfrom(trigger.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) <
            0)
            return;
        ::sendto(trigger.get(), "!", 1, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SSL_write(ssl, kOk.data(), static_cast<int>(kOk.size()));
        SSL_shutdown(ssl);
    });

    ProbeRequest udp;
    udp.host = "127.0.0.1";
    udp.protocol = Protocol::UDP;
    udp.port = ntohs(self.sin_port);
    udp.timeoutMs = kGenerous;
    // The copy keeps host and timeout; only protocol and port change for the HTTPS check.
    ProbeRequest https = udp;
    https.protocol = Protocol::HTTPS;
    https.port = server.port();
    auto carrier = sensor_.carrier(8);
    // Slot 0 receives the UDP result once the stall is over, and slot 1 receives the HTTPS result.
    ProbeCollector collector(2);
    const auto stalled = collector.slot(0);
    // This callback sleeps kStall before handing on its result, which is the hold-up of the loop
    // the test measures around.
    carrier->start(udp, [&](SensorResult r) {
        std::this_thread::sleep_for(kStall);
        stalled(std::move(r));
    });
    carrier->start(https, collector.slot(1));
    ASSERT_TRUE(collector.waitAll());
    // If UDP was not Available, the trigger never fired, and the latency check below would prove
    // nothing.
    EXPECT_EQ(collector.at(0).status, ProbeStatus::Available) << "the stall never came";
    const SensorResult r = collector.at(1);
    EXPECT_EQ(r.status, ProbeStatus::Available);
    EXPECT_EQ(r.details, "HTTP:200");
    EXPECT_GE(r.latency, 0);
    EXPECT_LT(r.latency, 300) << "the loop's stall counted as latency";
}
