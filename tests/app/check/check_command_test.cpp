/*
 * Exercises the one-off checker from command line to printed line. CheckRunner is driven by
 * CountingSensor, a fake that only counts overlapping probes and sleeps. runCheckCommand is driven
 * by PosixSensor against loopback TCP, UDP, TLS and DNS test servers. formatTextLine and
 * formatJsonLine are given fixed results. The built tellurivane-check program is run through a
 * pipe to check its exit statuses. Tests that need certificates, a test DNS network or the built
 * program skip themselves when these are not available.
 */
#include "app/check/check_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "app/check/check_output.h"
#include "app/check/check_runner.h"
#include "engine/posix_sensor.h"
#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

// Records how many checks run at once, overall and per host.
class CountingSensor : public Sensor {
public:
    // Every probe kind goes through hold, so the overlap counts cover all protocols alike; ports,
    // expected statuses and timeouts play no part.
    SensorResult probeIcmp(const std::string& host, int) override { return hold(host); }
    SensorResult probeTcp(const std::string& host, std::uint16_t, int) override { return hold(host); }
    SensorResult probeUdp(const std::string& host, std::uint16_t, int) override { return hold(host); }
    SensorResult probeHttp(const std::string& host, std::uint16_t, std::int32_t, int) override { return hold(host); }
    SensorResult probeHttps(const std::string& host, std::uint16_t, std::int32_t, int) override { return hold(host); }

    // High-water marks of probes running at once, overall and for one host; raised only under m_
    // and read after run has returned.
    int maxOverall = 0;
    int maxPerHost = 0;

private:
    // Counts the probe in, records the new peaks, lets it last 30 ms, then counts it out. The
    // result is always Available, with the host name's length as latency: "a" gives 1, "bb" 2,
    // "ccc" 3 and "a." 2.
    SensorResult hold(const std::string& host)
    {
        {
            std::lock_guard lock(m_);
            maxOverall = std::max(maxOverall, ++overall_);
            maxPerHost = std::max(maxPerHost, ++perHost_[host]);
        }
        // The sleep happens with m_ released. Holding the lock here would run every probe one
        // after another, and maxOverall could never rise above 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::lock_guard lock(m_);
        --overall_;
        // perHost_[host] made the entry on the way in, so this never creates one; the entry stays
        // behind at 0.
        --perHost_[host];
        // The host's name decides the outcome, so that order can be checked.
        SensorResult r;
        r.status = ProbeStatus::Available;
        r.latency = static_cast<std::int64_t>(host.size());
        return r;
    }

    std::mutex m_;
    int overall_ = 0;
    std::map<std::string, int> perHost_;
};

// parseCheckOptions throws UsageError on a bad command line, which fails the calling test.
CheckOptions options(std::vector<std::string> args)
{
    return parseCheckOptions(args);
}

// Runs the built program through the shell with stderr joined to stdout, so messages from both
// come back in one string. args is pasted in unquoted and split on spaces. status gets the exit
// code, or -1 when popen failed or the program did not exit normally.
std::string runBinary(const std::string& args, int& status)
{
    const std::string command = std::string(TV_BIN_DIR) + "/tellurivane-check " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    // fgets returns at most 511 characters at a time; a longer line arrives in pieces and is
    // joined here.
    while (pipe && std::fgets(buf, sizeof buf, pipe))
        out += buf;
    // pclose waits for the program and returns its raw wait status, which WIFEXITED and
    // WEXITSTATUS then decode.
    const int raw = pipe ? ::pclose(pipe) : -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

}  // namespace

// Each word that is not a service starts a new host, so "a" gets three checks, "bb" two, "ccc" two
// and "a." one; "a." counts as a host of its own. With 30 ms per probe "a" finishes last, yet the
// callbacks must come in the order the checks were given.
TEST(CheckRunner, HostsRunSideBySideButOneHostOneCheckAtATime)
{
    CountingSensor sensor;
    const CheckOptions o = options({"a", "icmp", "tcp/1", "tcp/2", "bb", "udp/3", "http/4", "ccc", "https/5",
                                    "icmp", "a.", "icmp"});
    std::vector<std::string> order;
    CheckRunner(sensor).run(o.checks, 100, [&](const CheckRequest& c, const SensorResult& r) {
        order.push_back(c.host + " " + c.service.text + " " + std::to_string(r.latency));
    });
    EXPECT_EQ(sensor.maxPerHost, 1);
    EXPECT_GT(sensor.maxOverall, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"a icmp 1", "a tcp/1 1", "a tcp/2 1", "bb udp/3 2", "bb http/4 2",
                                               "ccc https/5 3", "ccc icmp 3", "a. icmp 2"}));
}

// Found no socket free: the check runs again rather than blaming the host,
// and is given up, saying why, only after a few tries.
TEST(CheckRunner, ChecksWithoutASocketRunAgain)
{
    // Answers the first starvedCalls TCP probes with notChecked and nothing else, then probes for
    // real. calls counts every TCP probe, starved or not.
    class Starved : public CountingSensor {
    public:
        explicit Starved(int starvedCalls) : left_(starvedCalls) {}
        SensorResult probeTcp(const std::string& host, std::uint16_t port, int timeoutMs) override
        {
            ++calls;
            if (left_ > 0) {
                --left_;
                SensorResult r;
                r.notChecked = true;
                return r;
            }
            return CountingSensor::probeTcp(host, port, timeoutMs);
        }
        int calls = 0;

    private:
        int left_;
    };
    const CheckOptions o = options({"a", "tcp/1"});
    // Starved on every try but the last, so the last attempt succeeds and the probe is made
    // exactly kAttempts times.
    Starved once(CheckRunner::kAttempts - 1);
    const auto checked = CheckRunner(once).run(o.checks, 100, {});
    EXPECT_EQ(checked.at(0).status, ProbeStatus::Available);
    EXPECT_EQ(once.calls, CheckRunner::kAttempts);

    // More starved calls than any number of attempts: the runner stops after kAttempts and reports
    // notChecked with kNotCheckedDetails.
    Starved always(1000);
    const auto given = CheckRunner(always).run(o.checks, 100, {});
    EXPECT_TRUE(given.at(0).notChecked);
    EXPECT_EQ(given.at(0).details, CheckRunner::kNotCheckedDetails);
    EXPECT_EQ(always.calls, CheckRunner::kAttempts);
}

TEST(CheckCommand, TextAndJsonLinesAndTheExitStatus)
{
    // A web server that answers 200, a UDP echo server and a port with nothing listening give one
    // good run and one bad run of the command.
    TestTcpServer web(answer("HTTP/1.1 200 OK\r\n\r\n"));
    TestUdpServer udp(TestUdpServer::Mode::Echo);
    ClosedTcpPort closed;
    PosixSensor sensor;
    const std::string webPort = std::to_string(web.port());

    std::ostringstream text;
    const CheckOptions good = options({"--timeout", "2000", "127.0.0.1", "tcp/" + webPort, "http/" + webPort,
                                       "udp/" + std::to_string(udp.port())});
    // All three checks available gives exit status 0 and one text line per check.
    EXPECT_EQ(runCheckCommand(good, sensor, text), 0);
    std::istringstream lines(text.str());
    std::string line;
    std::vector<std::string> prefixes;
    while (std::getline(lines, line))
        prefixes.push_back(line.substr(0, line.find(" ms")));
    ASSERT_EQ(prefixes.size(), 3u) << text.str();
    EXPECT_EQ(prefixes[0].rfind("127.0.0.1 tcp/" + webPort + " available ", 0), 0u) << prefixes[0];
    // Below 10 ms a latency shows its hundredths ("0.21", never "0"); a
    // busy machine may take longer on loopback, shown in whole milliseconds.
    for (const std::string& prefix : prefixes) {
        const std::string latency = prefix.substr(prefix.rfind(' ') + 1);
        if (latency.find('.') != std::string::npos) {
            EXPECT_EQ(latency.size(), 4u) << prefix;
            EXPECT_EQ(latency.find('.'), 1u) << prefix;
        } else {
            EXPECT_GE(std::stoll(latency), 10) << prefix;
        }
    }
    EXPECT_NE(text.str().find("HTTP:200"), std::string::npos);

    std::ostringstream json;
    // One refused check makes the exit status 1. The JSON line carries null latencies, empty
    // details and the reason.
    const CheckOptions bad = options({"--json", "--timeout", "2000", "localhost", "tcp/" + std::to_string(closed.port())});
    EXPECT_EQ(runCheckCommand(bad, sensor, json), 1);
    EXPECT_EQ(json.str(), "{\"host\":\"localhost\",\"service\":\"tcp/" + std::to_string(closed.port()) +
                              "\",\"protocol\":\"TCP\",\"port\":" + std::to_string(closed.port()) +
                              ",\"status\":\"refused\",\"latency_ms\":null,\"latency_us\":null,\"details\":\"\",\"reason\":\"connection refused\"}\n");
}

TEST(CheckCommand, ExpectTextReadsTheBody)
{
    // The body "status: All Good\n" is the 17 bytes that Content-Length names.
    TestTcpServer web(answer("HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\nstatus: All Good\n"));
    PosixSensor sensor;
    const std::string service = "http/" + std::to_string(web.port());
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        const char* details;
    };
    // Matching ignores case unless --match-case is given: "all good" is found in "All Good" only
    // without it. "good" is found and rejected, and "bad" is absent, so the page passes.
    const std::vector<Case> cases = {
        {{"--expect-text", "all good"}, 0, "HTTP:200"},
        {{"--expect-text", "all good", "--match-case"}, 1, "text not found"},
        {{"--reject-text", "good"}, 1, "unwanted text found"},
        {{"--reject-text", "bad"}, 0, "HTTP:200"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The options go first, then host and service, the same order the parser is given
        // elsewhere.
        args.insert(args.end(), {"--timeout", "2000", "127.0.0.1", service});
        std::ostringstream text;
        EXPECT_EQ(runCheckCommand(options(args), sensor, text), c.exitStatus) << text.str();
        EXPECT_NE(text.str().find(c.details), std::string::npos) << text.str();
    }
}

TEST(CheckOutput, LinesForEveryOutcome)
{
    CheckRequest check{"example.test", ServiceArgument{"https", Protocol::HTTPS, 443}};
    struct Case {
        SensorResult result;
        std::string text;
    };
    // The results give status, latency and details in that order. A latency of 12 prints as "12
    // ms" and 3 as "3.00 ms"; -1 prints "-" with no unit.
    const std::vector<Case> cases = {
        {{ProbeStatus::Available, 12, "HTTP:200"}, "example.test https available 12 ms HTTP:200"},
        {{ProbeStatus::Timeout, -1, ""}, "example.test https timeout -"},
        {{ProbeStatus::Refused, 3, "HTTP:404"}, "example.test https refused 3.00 ms HTTP:404"},
        {{ProbeStatus::Error, -1, "HTTP:error"}, "example.test https error - HTTP:error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTextLine(check, c.result), c.text);
    // With no details the reason stands alone; with both, the reason follows the details in
    // parentheses.
    SensorResult unnamed{ProbeStatus::Error, -1, ""};
    unnamed.reason = "name not resolved";
    EXPECT_EQ(formatTextLine(check, unnamed), "example.test https error - name not resolved");
    EXPECT_NE(formatJsonLine(check, unnamed).find(",\"reason\":\"name not resolved\""), std::string::npos);
    SensorResult both{ProbeStatus::Error, -1, "HTTP:error"};
    both.reason = "connection reset";
    EXPECT_EQ(formatTextLine(check, both), "example.test https error - HTTP:error (connection reset)");
    SensorResult fine{ProbeStatus::Available, 2, "HTTP:200"};
    fine.reason = "ignored";
    // A reason set on an available result never reaches the JSON line.
    EXPECT_EQ(formatJsonLine(check, fine).find("reason"), std::string::npos) << "no reason for an available check";
    // HTTPS lines carry the days the certificate has left, null when none was read.
    SensorResult expiring{ProbeStatus::Available, 12, "HTTP:200"};
    expiring.tlsDaysLeft = 3;
    EXPECT_NE(formatJsonLine(check, expiring).find(",\"tls_days_left\":3}"), std::string::npos)
        << formatJsonLine(check, expiring);
    // cases[1] is an HTTPS timeout whose tlsDaysLeft was never set, so the field is null, not
    // missing.
    EXPECT_NE(formatJsonLine(check, cases[1].result).find(",\"tls_days_left\":null}"), std::string::npos);
    const CheckRequest plain{"example.test", ServiceArgument{"http", Protocol::HTTP, 80}};
    // The same result on an HTTP check leaves tls_days_left out altogether.
    EXPECT_EQ(formatJsonLine(plain, expiring).find("tls_days_left"), std::string::npos);
    // Byte 0xff never occurs in valid UTF-8. A default SensorResult must still give an "error"
    // line instead of an exception from the JSON writer.
    check.host = std::string("bad\xff");
    EXPECT_NE(formatJsonLine(check, {}).find("\"status\":\"error\""), std::string::npos) << "invalid UTF-8 must not throw";
}

// A failed check names its cause, so that "error" alone never has to be guessed at.
TEST(CheckCommand, FailedChecksSayWhy)
{
    std::unique_ptr<TestTlsFiles> files;
    // TestTlsFiles throws when it cannot make the certificates; the test then skips instead of
    // failing.
    try {
        files = std::make_unique<TestTlsFiles>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot make test certificates: " << e.what();
    }
    ClosedTcpPort closed;
    TestTlsServer selfSigned(files->path("self.pem"), files->path("self.key"),
                             TestTlsServer::answer("HTTP/1.1 200 OK\r\n\r\n"));
    TestTlsServer otherName(files->path("other.pem"), files->path("other.key"),
                            TestTlsServer::answer("HTTP/1.1 200 OK\r\n\r\n"));
    // Accepts connections and writes nothing, which must be reported as "no HTTP answer".
    TestTcpServer silentWeb([](int, Stopping) {});
    PosixSensor sensor;
    // Only ca.pem is trusted, so the self-signed server must fail on trust. The other-name server
    // must fail on the host name instead.
    ASSERT_TRUE(sensor.addTrustedCaFile(files->path("ca.pem")));
    struct Case {
        std::string host, service, line;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "tcp/" + std::to_string(closed.port()), "refused - connection refused"},
        {"127.0.0.1", "http/" + std::to_string(closed.port()), "refused - connection refused"},
        {"localhost", "https/" + std::to_string(selfSigned.port()), "error - certificate not trusted"},
        {"localhost", "https/" + std::to_string(otherName.port()), "error - certificate not for this host"},
        {"127.0.0.1", "http/" + std::to_string(silentWeb.port()), "error - no HTTP answer"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // Only the printed reason matters here; the exit status is not checked.
        runCheckCommand(options({"--timeout", "2000", c.host, c.service}), sensor, out);
        EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    }
    std::ostringstream json;
    runCheckCommand(options({"--json", "--timeout", "2000", "127.0.0.1", "tcp/" + std::to_string(closed.port())}),
                    sensor, json);
    EXPECT_NE(json.str().find(",\"reason\":\"connection refused\""), std::string::npos) << json.str();
}

TEST(CheckCommand, ANameThatDoesNotExistSaysSo)
{
    // unavailableReason is empty only when a test DNS network can be set up; otherwise the test
    // skips with that reason.
    if (const std::string why = TestDnsServer::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    TestNetwork network;
    TestDnsServer dns(network);
    dns.setZoneMissing("gone.test");
    std::string line;
    // The sensor is made and used inside inClient, so the lookup of host.gone.test goes through
    // the test network's DNS server, which reports its zone as missing.
    network.inClient([&] {
        PosixSensor sensor;
        std::ostringstream out;
        runCheckCommand(options({"--timeout", "2000", "host.gone.test", "tcp/22"}), sensor, out);
        line = out.str();
    });
    EXPECT_NE(line.find("host.gone.test tcp/22 error - name not resolved"), std::string::npos) << line;
}

// Exit statuses of the program itself: 0 for --help, 1 for a check that fails, 2 for a bad command
// line. Messages are prefixed with the program name.
TEST(CheckProgram, ExitStatusAndMessages)
{
    if (::access(TV_BIN_DIR "/tellurivane-check", X_OK) != 0)
        GTEST_SKIP() << "tellurivane-check is not built in " TV_BIN_DIR;
    ClosedTcpPort closed;
    int status = -1;
    std::string out = runBinary("--help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("Usage: tellurivane-check"), std::string::npos);

    out = runBinary("--timeout 2000 127.0.0.1 tcp/" + std::to_string(closed.port()), status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;

    out = runBinary("localhost tcp/99999", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("tellurivane-check: 'tcp/99999': the port must be a number from 1 to 65535"), std::string::npos)
        << out;

    out = runBinary("--bogus localhost icmp", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("unknown option '--bogus'"), std::string::npos) << out;
}
