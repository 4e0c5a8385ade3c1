// The real tellurivaned against servers the tests start on loopback: what it
// records, how it takes a changed or broken configuration, how it stops, and
// what it refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/file_lock.h"
#include "model/config_file.h"
#include "storage/database_manager.h"
#include "tests/app/daemon/daemon_process.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using daemon_test::DaemonProcess;

Target target(const std::string& host, std::vector<Service> services, int periodSeconds = 1)
{
    Target t;
    t.hostname = host;
    t.services = std::move(services);
    t.scanPeriod = periodSeconds;
    return t;
}

// A UDP port on a loopback address that takes every datagram and never
// answers: a check of it waits for its deadline, holding its socket.
class SilentUdpPort {
public:
    explicit SilentUdpPort(const std::string& address = "127.0.0.1")
    {
        fd_ = net_test::boundSocket(address, SOCK_DGRAM, port_);
    }
    ~SilentUdpPort() { ::close(fd_); }
    SilentUdpPort(const SilentUdpPort&) = delete;
    SilentUdpPort& operator=(const SilentUdpPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// One number from the database (the program may be writing it meanwhile).
long long queryNumber(const std::string& dbPath, const std::string& sql)
{
    sqlite3* db = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// GET path from a loopback port: the whole answer, head and body; empty
// when nothing answered.
std::string httpGet(std::uint16_t port, const std::string& path = "/metrics")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[16384];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The value of the sample whose line starts with the given name and labels.
std::optional<double> sample(const std::string& exposition, const std::string& series)
{
    const std::size_t at = exposition.find("\n" + series + " ");
    if (at == std::string::npos)
        return std::nullopt;
    return std::stod(exposition.substr(at + 1 + series.size() + 1));
}

double sumOf(const std::string& exposition, const std::string& name)
{
    double sum = 0;
    std::size_t at = 0;
    while ((at = exposition.find("\n" + name + "{", at)) != std::string::npos) {
        const std::size_t space = exposition.find("} ", at);
        sum += std::stod(exposition.substr(space + 2));
        at = space;
    }
    return sum;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

class DaemonProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(daemon_test::kProgram.c_str(), X_OK) != 0)
            GTEST_SKIP() << "tellurivaned is not built in " TV_BIN_DIR;
    }

    std::vector<std::string> args(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> all{"--config", config, "--db", db, "--listen", "off"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    long long rows(const std::string& where) const
    {
        return queryNumber(db, "SELECT COUNT(*) FROM scan_results WHERE " + where);
    }

    testsupport::TempDir dir;
    const std::string config = dir / "watch.json";
    const std::string db = dir / "results.db";
};

TEST_F(DaemonProgram, RecordsResultsAndLoadsTheFileAgainOnChangeAndOnSighup)
{
    net_test::TestTcpServer web(net_test::answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    net_test::ClosedTcpPort closed;
    saveConfigFile(config, {},
                   {target("127.0.0.1", {Service("Web", Protocol::HTTP, web.port()),
                                         Service("Closed", Protocol::TCP, closed.port())})});
    DaemonProcess daemon(args({"--timeout", "2000"}));

    // A failure is announced in the log; both land in the database.
    ASSERT_TRUE(daemon.waitForLine("127.0.0.1 Closed TCP/" + std::to_string(closed.port()) + ": refused", 10s))
        << daemon.text();
    EXPECT_TRUE(eventually([&] { return rows("svc_name = 'Web' AND status = 0") >= 2; }, 10s)) << daemon.text();
    EXPECT_GE(rows("svc_name = 'Closed' AND status = 2"), 1);

    // Replaced by rename, as tools write it: the new host is watched.
    saveConfigFile(config, {},
                   {target("127.0.0.1", {Service("Closed", Protocol::TCP, closed.port())}),
                    target("localhost", {Service("Web", Protocol::HTTP, web.port())})});
    ASSERT_TRUE(daemon.waitForLine("loaded (the file changed): 2 targets with 2 services", 5s)) << daemon.text();
    EXPECT_TRUE(eventually([&] { return rows("hostname = 'localhost' AND status = 0") >= 1; }, 10s))
        << daemon.text();

    // Written in place, as an editor may: seen as well.
    {
        const std::string text = configText({}, {target("127.0.0.1", {Service("Closed", Protocol::TCP, closed.port())})});
        std::ofstream(config, std::ios::trunc) << text;
    }
    ASSERT_TRUE(daemon.waitForLine("loaded (the file changed): 1 targets with 1 services", 5s)) << daemon.text();

    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitForLine("loaded (SIGHUP): 1 targets with 1 services", 5s)) << daemon.text();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.waitForExit(10s), 0) << daemon.text();
}

TEST_F(DaemonProgram, BrokenFileKeepsThePreviousTargetsAndSaysWhy)
{
    net_test::ClosedTcpPort closed;
    saveConfigFile(config, {}, {target("127.0.0.1", {Service("Closed", Protocol::TCP, closed.port())})});
    DaemonProcess daemon(args());
    ASSERT_TRUE(daemon.waitForLine(": refused", 10s)) << daemon.text();

    std::ofstream(config, std::ios::trunc) << "{ \"version\": 1, \"targets\": [";
    ASSERT_TRUE(daemon.waitForLine("was not loaded (the file changed): JSON parse error", 5s)) << daemon.text();
    EXPECT_EQ(daemon.count("The 1 targets loaded before stay watched"), 1u) << daemon.text();
    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitForLine("was not loaded (SIGHUP): JSON parse error", 5s)) << daemon.text();

    // Still checked: the old target's results keep coming.
    const long long before = rows("svc_name = 'Closed'");
    EXPECT_TRUE(eventually([&] { return rows("svc_name = 'Closed'") >= before + 2; }, 10s)) << daemon.text();

    // A file that is gone keeps them too.
    ::unlink(config.c_str());
    ASSERT_TRUE(daemon.waitForLine("is gone; the 1 targets stay", 5s)) << daemon.text();

    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.waitForExit(10s), 0) << daemon.text();
}

TEST_F(DaemonProgram, BrokenFileAtStartIsRefused)
{
    std::ofstream(config) << "{ \"version\": 1, \"targets\": [";
    DaemonProcess daemon(args());
    EXPECT_EQ(daemon.waitForExit(10s), 2) << daemon.text();
    EXPECT_EQ(daemon.count("was not loaded: JSON parse error"), 1u) << daemon.text();
}

// Stopped while a check waits for a silent server, it lets that check end
// at its deadline and no later, and everything it said and counted is in
// the database.
TEST_F(DaemonProgram, SigtermStopsWithinOneTimeoutAndKeepsEveryAnnouncedResult)
{
    constexpr int kTimeoutMs = 2500;
    SilentUdpPort silent;
    net_test::ClosedTcpPort closed;
    saveConfigFile(config, {},
                   {target("127.0.0.1", {Service("Silent", Protocol::UDP, silent.port())}),
                    target("localhost", {Service("Closed", Protocol::TCP, closed.port())})});
    DaemonProcess daemon(args({"--timeout", std::to_string(kTimeoutMs)}));
    ASSERT_TRUE(daemon.waitForLine("127.0.0.1 Silent UDP/" + std::to_string(silent.port()) + ": timeout", 15s))
        << daemon.text();
    // The next check of the silent server is under way (the host is due
    // again each second) when the signal comes.
    std::this_thread::sleep_for(1500ms);
    const auto signalled = std::chrono::steady_clock::now();
    daemon.signal(SIGTERM);
    ASSERT_EQ(daemon.waitForExit(std::chrono::milliseconds(kTimeoutMs) + 5s), 0) << daemon.text();
    const auto stopTime = std::chrono::duration_cast<std::chrono::milliseconds>(daemon.exited() - signalled);
    EXPECT_LE(stopTime.count(), kTimeoutMs + 700) << daemon.text();

    // The check in flight was recorded: at least two of the silent server.
    EXPECT_GE(rows("svc_name = 'Silent' AND status = 1"), 2);
    // Every result counted as saved is there, and no other.
    const std::string text = daemon.text();
    const std::size_t at = text.find("Stopped: ");
    ASSERT_NE(at, std::string::npos) << text;
    const long long saved = std::stoll(text.substr(at + 9));
    EXPECT_EQ(queryNumber(db, "SELECT COUNT(*) FROM scan_results"), saved);
    EXPECT_NE(text.find(" results saved, 0 not saved"), std::string::npos) << text;
    // Each announced failure has its row.
    EXPECT_GE(rows("hostname = 'localhost' AND svc_name = 'Closed' AND status = 2"), 1);
}

TEST_F(DaemonProgram, RefusesADatabaseAWindowHolds)
{
    saveConfigFile(config, {}, {target("127.0.0.1", {Service("Ping", Protocol::ICMP, 0)})});
    {
        std::ofstream(db) << "";
    }
    const FileLock window(DatabaseManager::windowLockPath(db), FileLock::Mode::Exclusive);
    ASSERT_TRUE(window.acquired());
    DaemonProcess daemon(args());
    EXPECT_EQ(daemon.waitForExit(10s), 2) << daemon.text();
    EXPECT_EQ(daemon.count("tellurivaned: the database " + db + " is in use by a running Tellurivane window"), 1u)
        << daemon.text();
    EXPECT_EQ(queryNumber(db, "SELECT COUNT(*) FROM sqlite_master"), 0) << "the window's file was not touched";
}

// Under the descriptor limits users' sessions and services start with: a
// soft limit of 1024 is raised to the hard one, and where the hard one is
// 1024 as well, checks that hold a socket for seconds wait for a free
// descriptor instead of failing.
TEST_F(DaemonProgram, WorksUnderADescriptorLimitOf1024)
{
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    constexpr int kHosts = 1100;
    if (own.rlim_cur < kHosts + 200 || own.rlim_max <= 1024)
        GTEST_SKIP() << "this test needs more than " << kHosts + 200 << " descriptors of its own";

    {
        saveConfigFile(config, {}, {target("127.0.0.1", {Service("Ping", Protocol::ICMP, 0)})});
        DaemonProcess daemon(DaemonProcess::Start{args(), {}, {1024, 0}, false});
        ASSERT_TRUE(daemon.waitForLine("Open files: limit raised from 1024 to ", 10s)) << daemon.text();
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.waitForExit(10s), 0) << daemon.text();
    }

    std::vector<std::unique_ptr<SilentUdpPort>> listeners;
    std::vector<Target> targets;
    for (int i = 0; i < kHosts; ++i) {
        const std::string address = "127.0." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250);
        listeners.push_back(std::make_unique<SilentUdpPort>(address));
        targets.push_back(target(address, {Service("Silent", Protocol::UDP, listeners.back()->port())}, 600));
    }
    saveConfigFile(config, {}, targets);
    DaemonProcess daemon(DaemonProcess::Start{args({"--timeout", "1500"}), {}, {1024, 1024}, false});
    ASSERT_TRUE(daemon.waitForLine("Open files: limit 1024 (hard limit 1024)", 10s)) << daemon.text();
    EXPECT_TRUE(eventually([&] { return rows("1") >= kHosts; }, 60s)) << daemon.text();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.waitForExit(10s), 0) << daemon.text();
    EXPECT_EQ(rows("status = 1"), kHosts) << "every check timed out, none failed for want of a descriptor";
    EXPECT_EQ(daemon.count("[ERROR]"), 0u) << daemon.text();
}

TEST_F(DaemonProgram, LogsForTheJournalWhenItsStreamIsStderr)
{
    net_test::ClosedTcpPort closed;
    saveConfigFile(config, {}, {target("127.0.0.1", {Service("Closed", Protocol::TCP, closed.port())})});
    DaemonProcess daemon(DaemonProcess::Start{args(), {"TERM=xterm"}, {}, true});
    ASSERT_TRUE(daemon.waitForLine("<4>127.0.0.1 Closed TCP/" + std::to_string(closed.port()) + ": refused", 10s))
        << daemon.text();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.waitForExit(10s), 0);
    for (const std::string& line : daemon.lines()) {
        EXPECT_TRUE(line.size() > 3 && line[0] == '<' && line[2] == '>') << line;
        EXPECT_EQ(line.find("\x1b["), std::string::npos) << line;
        EXPECT_EQ(line.find("[INFO]"), std::string::npos) << "the journal stamps and ranks entries itself: " << line;
    }
    EXPECT_EQ(daemon.count("<6>tellurivaned "), 1u) << daemon.text();
}

// Scraped while it runs and written for the textfile collector after every
// pass, with the location on every series; what a scrape showed is in the
// database once it has stopped, and the counters go on from there in the
// next run.
TEST_F(DaemonProgram, ServesMetricsAndTheTextfileAndKeepsWhatItServed)
{
    net_test::TestTcpServer web(net_test::answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    net_test::ClosedTcpPort closed;
    saveConfigFile(config, {},
                   {target("127.0.0.1", {Service("Web", Protocol::HTTP, web.port()),
                                         Service("Closed", Protocol::TCP, closed.port())})});
    const std::string textfileDir = dir / "textfile";
    std::filesystem::create_directory(textfileDir);
    const std::string labels = "host=\"127.0.0.1\",service=\"Web\",protocol=\"http\",port=\"" +
                               std::to_string(web.port()) + "\",location=\"Lab \\\"2\\\"\"";
    const std::string closedLabels = "host=\"127.0.0.1\",service=\"Closed\",protocol=\"tcp\",port=\"" +
                                     std::to_string(closed.port()) + "\",location=\"Lab \\\"2\\\"\"";
    const auto start = [&] {
        std::vector<std::string> all{"--config", config, "--db", db, "--listen", "127.0.0.1:0", "--location",
                                     "Lab \"2\"", "--textfile", textfileDir};
        return std::make_unique<DaemonProcess>(all);
    };
    const auto portOf = [](const DaemonProcess& daemon) {
        const std::string text = daemon.text();
        const std::size_t at = text.find("Metrics at http://127.0.0.1:");
        return at == std::string::npos ? 0 : std::stoi(text.substr(at + 28));
    };

    auto daemon = start();
    ASSERT_TRUE(daemon->waitForLine("Metrics at http://127.0.0.1:", 10s)) << daemon->text();
    const auto port = static_cast<std::uint16_t>(portOf(*daemon));
    std::string scraped;
    ASSERT_TRUE(eventually(
        [&] {
            scraped = httpGet(port);
            return sample(scraped, "probe_success{" + labels + "}") == 1.0 &&
                   sample(scraped, "probe_success{" + closedLabels + "}") == 0.0 &&
                   sample(scraped, "tellurivane_checks_total{" + closedLabels + ",outcome=\"refused\"}") >= 2.0;
        },
        15s))
        << scraped << daemon->text();
    EXPECT_EQ(scraped.rfind("HTTP/1.1 200", 0), 0u) << scraped;
    EXPECT_EQ(httpGet(port, "/").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_TRUE(eventually(
        [&] {
            std::ifstream in(textfileDir + "/tellurivane.prom");
            const std::string text(std::istreambuf_iterator<char>(in), {});
            return sample(text, "probe_success{" + labels + "}") == 1.0;
        },
        5s));

    // Everything served was saved before it was served.
    scraped = httpGet(port);
    const double served = sumOf(scraped, "tellurivane_checks_total");
    daemon->signal(SIGTERM);
    ASSERT_EQ(daemon->waitForExit(10s), 0) << daemon->text();
    EXPECT_GE(static_cast<double>(rows("1")), served);
    EXPECT_GT(served, 0.0);
    const double refusedBefore =
        *sample(scraped, "tellurivane_checks_total{" + closedLabels + ",outcome=\"refused\"}");

    // The counters of the next run start where the stored totals are.
    daemon = start();
    ASSERT_TRUE(daemon->waitForLine("Metrics at http://127.0.0.1:", 10s)) << daemon->text();
    const std::string first = httpGet(static_cast<std::uint16_t>(portOf(*daemon)));
    EXPECT_GE(sample(first, "tellurivane_checks_total{" + closedLabels + ",outcome=\"refused\"}").value_or(-1),
              refusedBefore)
        << first;
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->waitForExit(10s), 0);
}

TEST_F(DaemonProgram, AnEndpointThatCannotListenStopsTheStart)
{
    saveConfigFile(config, {}, {target("127.0.0.1", {Service("Ping", Protocol::ICMP, 0)})});
    net_test::ClosedTcpPort taken;  // bound by us: nobody else can listen there
    DaemonProcess daemon({"--config", config, "--db", db, "--listen", "127.0.0.1:" + std::to_string(taken.port())});
    EXPECT_EQ(daemon.waitForExit(10s), 1) << daemon.text();
    EXPECT_EQ(daemon.count("Cannot serve the metrics at 127.0.0.1:" + std::to_string(taken.port())), 1u)
        << daemon.text();
}

TEST_F(DaemonProgram, UsageVersionAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c : std::vector<Case>{{{"--version"}, 0}, {{"--help"}, 0}, {{"--listen", "9788"}, 2},
                                           {{"extra"}, 2}}) {
        DaemonProcess daemon(c.args);
        EXPECT_EQ(daemon.waitForExit(5s), c.status) << testing::PrintToString(c.args);
    }
    DaemonProcess bad({"--interval", "5"});
    EXPECT_EQ(bad.waitForExit(5s), 2);
    EXPECT_EQ(bad.count("tellurivaned: --interval: '5' is not a number of seconds from 30 to 600"), 1u)
        << bad.text();
}

}  // namespace
