#include "engine/posix_sensor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"

using namespace net_test;

namespace {

constexpr int kShort = 400;
constexpr int kGenerous = 3000;
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";

class PosixSensorHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            files_ = std::make_unique<TestTlsFiles>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "cannot make test certificates (is the openssl command installed?): " << e.what();
        }
        ASSERT_TRUE(sensor_.addTrustedCaFile(files_->path("ca.pem")));
    }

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
    for (const auto& c : {Case{"HTTP/1.1 404 Not Found\r\n\r\n", 200, ProbeStatus::Refused, "HTTP:404"},
                          Case{"HTTP/1.1 503\r\n\r\n", 200, ProbeStatus::Error, "HTTP:503"},
                          Case{"HTTP/1.1 401 Unauthorized\r\n\r\n", 401, ProbeStatus::Available, "HTTP:401"},
                          Case{"HTTP/1.1 abc\r\n\r\n", 200, ProbeStatus::Error, "HTTP:error"}}) {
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
    for (const auto& c : {Case{"self", "localhost"}, Case{"self", "127.0.0.1"}, Case{"other", "localhost"},
                          Case{"other", "127.0.0.1"}}) {
        auto server = serverWith(c.cert, TestTlsServer::answer(kOk));
        const SensorResult r = sensor_.probeHttps(c.host, server.port(), 200, kGenerous);
        EXPECT_EQ(r.status, ProbeStatus::Error) << c.cert << " " << c.host;
        EXPECT_EQ(r.latency, -1);
        EXPECT_EQ(r.details, "");
    }
}

TEST_F(PosixSensorHttps, WithoutTheTestCaTheSystemRootsDoNotTrustIt)
{
    auto server = serverWith("server", TestTlsServer::answer(kOk));
    PosixSensor plain;
    EXPECT_EQ(plain.probeHttps("localhost", server.port(), 200, kGenerous).status, ProbeStatus::Error);
}

TEST_F(PosixSensorHttps, SendsTheNameAsSniButNotAnAddress)
{
    std::mutex m;
    std::vector<std::string> names;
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
    EXPECT_EQ(names, (std::vector<std::string>{"localhost", "(none)"}));
}

TEST_F(PosixSensorHttps, PeersThatStallEndAtTheDeadline)
{
    TestTcpServer noHandshake(holdSilently());
    ClosedTcpPort closed;
    auto trickling = serverWith("server", TestTlsServer::trickle("HTTP/1.1 200 OK\r\n\r\n", 100));

    const SensorResult stalled = sensor_.probeHttps("127.0.0.1", noHandshake.port(), 200, kShort);
    EXPECT_EQ(stalled.status, ProbeStatus::Error) << "a handshake that never completes";

    const SensorResult refused = sensor_.probeHttps("127.0.0.1", closed.port(), 200, kShort);
    EXPECT_EQ(refused.status, ProbeStatus::Refused);

    const SensorResult slow = sensor_.probeHttps("localhost", trickling.port(), 200, kShort);
    EXPECT_EQ(slow.status, ProbeStatus::Error) << "no complete status line before the deadline";
}
