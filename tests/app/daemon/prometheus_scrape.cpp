// The real thing: Debian's Prometheus server scrapes two tellurivaned
// watchers (two locations) that watch servers this test starts: one that
// answers, one port that refuses, one host that stays silent. Everything runs
// inside the client namespace of a test network, on its loopback; the silent
// host is a dropped range routed to the peer namespace. Prometheus's own
// query API must read probe_success 1, 0 and 0 per location and service, and
// 0 for the answering one soon after it stops.
//
// Slow (a pass of the watchers comes every 30 s at the soonest): its own
// binary and ctest label, run by scripts/test-prometheus.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "model/config_file.h"
#include "tests/app/daemon/daemon_process.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test skips when nothing is executable at this path.
constexpr const char* kPrometheus = "/usr/bin/prometheus";
// Inside the range addSilentRange routes away, so the TCP check of port 22 there gets no answer
// and ends at the 1000 ms timeout, reading 0.
constexpr const char* kSilentHost = "10.78.0.5";

// A port free on this namespace's loopback a moment ago.
int freePort()
{
    // Binding port 0 lets the kernel choose; the socket closes when fd leaves scope, so the number
    // is free again but nothing holds it. Called inside inClient, it picks from the client
    // namespace's loopback.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// GET path from 127.0.0.1:port; the body, empty when nothing answered.
std::string httpGet(int port, const std::string& path)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    // HTTP/1.0 without keep-alive asks the server to close after one answer, which ends the loop
    // below.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16384];
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        // Each read waits at most 5 s; a timeout or error keeps what came so far.
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    // An answer without a blank line after its head gives an empty string, which probeSuccess
    // treats as no reading.
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// The Prometheus server as a child process, its output in a file.
class PrometheusProcess {
public:
    PrometheusProcess(const std::string& config, const std::string& dataDir, int port, const std::string& log)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            // O_CLOEXEC closes this descriptor at execl; the two dup2 copies stay open as stdout
            // and stderr.
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            // The signal mask survives execl, so it is cleared here; a blocked SIGTERM from the
            // destructor would otherwise wait for the 10 s SIGKILL.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const std::string configArg = "--config.file=" + config;
            const std::string dataArg = "--storage.tsdb.path=" + dataDir;
            const std::string listenArg = "--web.listen-address=127.0.0.1:" + std::to_string(port);
            ::execl(kPrometheus, kPrometheus, configArg.c_str(), dataArg.c_str(), listenArg.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Sends SIGTERM and polls every 50 ms; after 10 s the server gets SIGKILL and is reaped.
    ~PrometheusProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            const auto deadline = Clock::now() + 10s;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
    }
    PrometheusProcess(const PrometheusProcess&) = delete;
    PrometheusProcess& operator=(const PrometheusProcess&) = delete;

private:
    pid_t pid_ = -1;
};

// probe_success per "location/service" as Prometheus's query API reads it now.
std::map<std::string, std::string> probeSuccess(int prometheusPort)
{
    std::map<std::string, std::string> values;
    // An instant query over every probe_success series Prometheus holds.
    const std::string body = httpGet(prometheusPort, "/api/v1/query?query=probe_success");
    if (body.empty())
        return values;
    // Parsed without exceptions: malformed JSON is discarded and the map stays empty, as when the
    // status is not success.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || json.value("status", "") != "success")
        return values;
    for (const auto& series : json["data"]["result"]) {
        const auto& metric = series["metric"];
        // A series lacking the location or service label is keyed with ?, and two series with the
        // same pair leave only the last. The value is the second element of [time, value], a
        // string such as "1".
        values[metric.value("location", "?") + "/" + metric.value("service", "?")] =
            series["value"][1].get<std::string>();
    }
    return values;
}

// scanPeriod stays at the Target default; the watchers' pace comes from --interval.
Target target(const std::string& host, std::vector<Service> services)
{
    Target t;
    t.hostname = host;
    t.services = std::move(services);
    return t;
}

TEST(PrometheusScrape, TwoWatchersReadAsTheyProbe)
{
    if (const std::string why = net_test::TestNetwork::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    if (::access(kPrometheus, X_OK) != 0)
        GTEST_SKIP() << "no " << kPrometheus << " (scripts/install-deps.sh prometheus)";
    if (::access(daemon_test::kProgram.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << daemon_test::kProgram;

    testsupport::TempDir dir;
    net_test::TestNetwork network;
    // Connections to kSilentHost go to the peer namespace and get no answer.
    ASSERT_TRUE(network.addSilentRange("10.78.0.0/16"));

    std::unique_ptr<net_test::TestTcpServer> answering;
    int refusedPort = 0;
    int portEast = 0, portWest = 0, prometheusPort = 0;
    // Made inside the client namespace so that the watchers and Prometheus, started there too,
    // reach them on its loopback.
    network.inClient([&] {
        answering = std::make_unique<net_test::TestTcpServer>([](int, net_test::Stopping) {});
        // Nothing listens here once freePort returns, so connecting is refused.
        refusedPort = freePort();
        portEast = freePort();
        portWest = freePort();
        prometheusPort = freePort();
    });
    ASSERT_TRUE(answering);

    const std::string config = dir / "watch.json";
    saveConfigFile(config, {},
                   {target("127.0.0.1", {Service("Answering", Protocol::TCP, answering->port()),
                                         Service("Refusing", Protocol::TCP, static_cast<std::uint16_t>(refusedPort))}),
                    target(kSilentHost, {Service("Silent", Protocol::TCP, 22)})});
    {
        std::ofstream scrape(dir / "prometheus.yml");
        // A one-second scrape keeps Prometheus at most about a second behind what each watcher
        // serves.
        scrape << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
               << "scrape_configs:\n  - job_name: tellurivane\n    static_configs:\n"
               << "      - targets: ['127.0.0.1:" << portEast << "', '127.0.0.1:" << portWest << "']\n";
    }

    // Declared after network and answering, so at the end Prometheus is stopped first, then west
    // and east are killed, all before the network and the temp dir go.
    std::unique_ptr<daemon_test::DaemonProcess> east, west;
    std::unique_ptr<PrometheusProcess> prometheus;
    network.inClient([&] {
        const auto watcher = [&](const std::string& location, int port) {
            // Both watchers read the same config file but each writes its own database.
            return std::make_unique<daemon_test::DaemonProcess>(std::vector<std::string>{
                "--config", config, "--db", dir / (location + ".db"), "--location", location, "--listen",
                "127.0.0.1:" + std::to_string(port), "--interval", "30", "--timeout", "1000"});
        };
        east = watcher("east", portEast);
        west = watcher("west", portWest);
        prometheus = std::make_unique<PrometheusProcess>(dir / "prometheus.yml", dir / "tsdb", prometheusPort,
                                                         dir / "prometheus.log");
    });

    // waitFor compares whole maps, so any extra series or other value keeps it waiting.
    const std::map<std::string, std::string> first = {
        {"east/Answering", "1"}, {"east/Refusing", "0"}, {"east/Silent", "0"},
        {"west/Answering", "1"}, {"west/Refusing", "0"}, {"west/Silent", "0"},
    };
    std::map<std::string, std::string> seen;
    // Queries every 500 ms from inside the client namespace, where Prometheus listens; seen keeps
    // the last reading for shown().
    const auto waitFor = [&](const std::map<std::string, std::string>& wanted, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            network.inClient([&] { seen = probeSuccess(prometheusPort); });
            if (seen == wanted)
                return true;
            std::this_thread::sleep_for(500ms);
        }
        return false;
    };
    // Failure text: the last reading, both watchers' stderr and Prometheus's log.
    const auto shown = [&] {
        std::string text;
        for (const auto& [key, value] : seen)
            text += key + " = " + value + "\n";
        std::ifstream log(dir / "prometheus.log");
        return text + "--- east:\n" + east->text() + "--- west:\n" + west->text() + "--- prometheus:\n" +
               std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    };
    // 60 s leaves room for each watcher's first pass and the scrape after it.
    ASSERT_TRUE(waitFor(first, 60s)) << shown();

    // The answering server stops: the next pass of each watcher finds the
    // port refused, and the next scrape carries that.
    answering.reset();
    // Only the answering service turns to 0, for both locations; the other four values stay.
    std::map<std::string, std::string> after = first;
    after["east/Answering"] = "0";
    after["west/Answering"] = "0";
    EXPECT_TRUE(waitFor(after, 60s)) << shown();
}

}  // namespace
