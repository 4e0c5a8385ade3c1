// Content checks against HTTP and HTTPS servers on loopback: the body is
// read on past the status line only for services that ask for a text.
#include "engine/posix_sensor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/probe_request.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"

using namespace net_test;

namespace {

// Timeout for every request but the deadline case, long enough that only the content decides the
// status.
constexpr int kGenerous = 3000;
const ProbeStatus A = ProbeStatus::Available, E = ProbeStatus::Error;

// Defaults are must-contain and case-insensitive, so wants("ALL GOOD") matches the body "status:
// all good" in the first row.
ContentCheck wants(std::string text, bool mustContain = true, bool caseSensitive = false)
{
    ContentCheck check;
    check.text = std::move(text);
    check.mustContain = mustContain;
    check.caseSensitive = caseSensitive;
    return check;
}

ProbeRequest requestFor(Protocol protocol, std::uint16_t port, ContentCheck check, std::string host = "127.0.0.1")
{
    ProbeRequest request;
    request.host = std::move(host);
    request.protocol = protocol;
    request.port = port;
    request.timeoutMs = kGenerous;
    request.content = std::move(check);
    return request;
}

struct ContentCase {
    const char* name;
    std::vector<std::string> parts;  ///< sent with pauses between them
    ContentCheck check;
    ProbeStatus status;
    // Compared exactly with SensorResult::details.
    const char* details;
};

// Ends with the blank line, so whatever a row appends after it is body.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// The same table serves HTTP and HTTPS.
std::vector<ContentCase> contentCases()
{
    // Rows split the body so that a match or an unwanted text spans reads, which needs the search
    // to keep the tail of the earlier read. In the chunked row "all " and "good" sit in separate
    // chunks, so the text is found only once chunk framing is left out. The last row shows a 500
    // stays an Error with details HTTP:500 even when the text is there.
    return {
        {"found in one read", {kHead + "status: all good"}, wants("ALL GOOD"), A, "HTTP:200"},
        {"body split across reads", {kHead + "status: ", "all ", "good"}, wants("all good"), A, "HTTP:200"},
        {"match straddles two reads", {kHead + "status: al", "l go", "od"}, wants("all good"), A, "HTTP:200"},
        {"head and body in separate reads", {kHead, "all good"}, wants("all good"), A, "HTTP:200"},
        {"missing", {kHead + "status: degraded"}, wants("all good"), E, "text not found"},
        {"case counts when asked", {kHead + "ALL GOOD"}, wants("all good", true, true), E, "text not found"},
        {"unwanted text there", {kHead + "Fatal error in line 3"}, wants("fatal error", false), E,
         "unwanted text found"},
        {"unwanted text straddles reads", {kHead + "Fatal er", "ror"}, wants("fatal error", false), E,
         "unwanted text found"},
        {"unwanted text absent", {kHead + "fine"}, wants("fatal error", false), A, "HTTP:200"},
        {"chunked across reads",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nall \r\n", "4\r\ngood\r\n0\r\n\r\n"},
         wants("all good"), A, "HTTP:200"},
        // The status line keeps its say: a failed answer is not made worse or better.
        {"server error with the text", {"HTTP/1.1 500 Oops\r\n\r\nall good"}, wants("all good"), E, "HTTP:500"},
    };
}

}  // namespace

TEST(PosixSensorContent, HttpBodies)
{
    PosixSensor sensor;
    for (const ContentCase& c : contentCases()) {
        // A new server per row, sending the row's parts with pauses between them so they tend to
        // arrive in separate reads.
        TestTcpServer server(answerInParts(c.parts, 60));
        const SensorResult r = sensor.probe(requestFor(Protocol::HTTP, server.port(), c.check));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.details, c.details) << c.name;
    }
}

TEST(PosixSensorContent, LatencyEndsWithTheStatusLineNotTheBody)
{
    PosixSensor sensor;
    // The body follows the head only after a pause of 600, and latency must stay below 500: it is
    // taken when the status line arrives, not after the body is searched.
    TestTcpServer server(answerInParts({kHead, "all good"}, 600));
    const SensorResult r = sensor.probe(requestFor(Protocol::HTTP, server.port(), wants("all good")));
    EXPECT_EQ(r.status, A);
    EXPECT_GE(r.latency, 0);
    EXPECT_LT(r.latency, 500);
}

// Without a check the read stops at the status line as before; with one it
// stops after the searched part, however much the server would send.
TEST(PosixSensorContent, ReadsPastTheStatusLineOnlyForTheCheck)
{
    PosixSensor sensor;
    // Unchecked, the read must stop at the status line despite an endless body and report
    // HTTP:200; checked, the text never comes and the read must still end with text not found.
    for (const bool checked : {false, true}) {
        std::atomic<std::uint64_t> sent{0};
        TestTcpServer server(endlessBody(&sent));
        const SensorResult r =
            sensor.probe(requestFor(Protocol::HTTP, server.port(), checked ? wants("never there") : ContentCheck{}));
        EXPECT_EQ(r.status, checked ? E : A);
        EXPECT_EQ(r.details, checked ? "text not found" : "HTTP:200");
        // The server must have sent less than 64 MiB, so neither mode read the endless body to its
        // end.
        EXPECT_LT(sent.load(), 64u << 20);
    }
}

TEST(PosixSensorContent, SilentBodyEndsAtTheDeadline)
{
    PosixSensor sensor;
    // The server sends the head and a partial body and then holds the connection, so the check has
    // to give up at its 400 timeout with text not found.
    TestTcpServer server(answer(kHead + "partial", true));
    ProbeRequest request = requestFor(Protocol::HTTP, server.port(), wants("all good"));
    request.timeoutMs = 400;
    const SensorResult r = sensor.probe(request);
    EXPECT_EQ(r.status, E);
    EXPECT_EQ(r.details, "text not found");
}

class PosixSensorContentHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TestTlsFiles throws when it cannot make certificates; that skips the fixture instead of
        // failing it.
        try {
            files_ = std::make_unique<TestTlsFiles>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "cannot make test certificates (is the openssl command installed?): " << e.what();
        }
        // Trusting the test CA lets the server's certificate validate, so a failure in a row comes
        // from the content, not from TLS.
        ASSERT_TRUE(sensor_.addTrustedCaFile(files_->path("ca.pem")));
    }

    std::unique_ptr<TestTlsFiles> files_;
    PosixSensor sensor_;
};

TEST_F(PosixSensorContentHttps, HttpsBodies)
{
    for (const ContentCase& c : contentCases()) {
        TestTlsServer server(files_->path("server.pem"), files_->path("server.key"),
                             TestTlsServer::answerInParts(c.parts, 60));
        const SensorResult r = sensor_.probe(requestFor(Protocol::HTTPS, server.port(), c.check, "localhost"));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.details, c.details) << c.name;
        // For available answers the certificate's expiry must be filled in, showing the TLS path
        // was taken.
        if (c.status == A) {
            EXPECT_FALSE(r.tlsNotAfter.empty()) << c.name;
        }
    }
}

// The same bounded read as over plain HTTP, with the search done on decrypted data.
TEST_F(PosixSensorContentHttps, ReadsPastTheStatusLineOnlyForTheCheck)
{
    for (const bool checked : {false, true}) {
        std::atomic<std::uint64_t> sent{0};
        TestTlsServer server(files_->path("server.pem"), files_->path("server.key"),
                             TestTlsServer::endlessBody(&sent));
        const SensorResult r = sensor_.probe(
            requestFor(Protocol::HTTPS, server.port(), checked ? wants("never there") : ContentCheck{}, "localhost"));
        EXPECT_EQ(r.status, checked ? E : A);
        EXPECT_EQ(r.details, checked ? "text not found" : "HTTP:200");
        EXPECT_LT(sent.load(), 64u << 20);
    }
}
