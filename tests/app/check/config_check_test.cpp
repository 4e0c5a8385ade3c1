/*
 * Tests the --config mode of the checker. A configuration file is written into a private temp
 * directory. runConfigCheck probes its enabled targets through the shared FakeSensor and writes
 * result lines to out and messages to err. When --db is given the results also go into a database.
 * The tests also cover parsing of --config, --db and --stats, the text of PassStats, refusal of a
 * database a running window has locked, unusable input files, and the built program over loopback.
 */
#include "app/check/config_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/check/pass_stats.h"
#include "model/config_file.h"
#include "storage/database_manager.h"
#include "tests/engine/scan_scheduler_test_support.h"
#include "core/file_lock.h"
#include "tests/support/net_tcp_server.h"

namespace {

using sched_test::FakeSensor;

// Targets are enabled unless the caller says otherwise.
Target makeTarget(const std::string& host, std::vector<Service> services, bool enabled = true)
{
    Target t;
    t.hostname = host;
    t.services = std::move(services);
    t.enabled = enabled;
    return t;
}

// Splits on newlines; a final newline adds no empty line at the end.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class ConfigCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in this local array in place, and dir takes a copy of the
        // result.
        char pattern[] = "/tmp/tv_config_check_XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Always writes the same file name, so a second call in one test replaces the first file; the
    // catalogue is empty unless services are given.
    std::string writeConfig(const std::vector<Target>& targets, const std::vector<Service>& services = {})
    {
        const std::string path = dir + "/tellurivane_config.json";
        saveConfigFile(path, services, targets);
        return path;
    }

    // Both streams are emptied first so each run's output stands alone. The fixture's sensor is
    // reused, so its recorded calls add up across runs in one test.
    int run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        return runConfigCheck(parseCheckOptions(args), out, err, sensor);
    }

    std::string dir;
    // One fake sensor per test. It records every call, and outcomes can be set or held back per
    // host.
    std::shared_ptr<FakeSensor> sensor = std::make_shared<FakeSensor>();
    std::ostringstream out;
    std::ostringstream err;
};

TEST(ConfigCheckOptions, ConfigAndDatabaseOptions)
{
    const CheckOptions plain = parseCheckOptions({"--config", "a.json"});
    EXPECT_EQ(plain.configFile, "a.json");
    EXPECT_TRUE(plain.dbPath.empty());
    EXPECT_TRUE(plain.checks.empty());
    // "--opt=value" and "--opt value" forms can be mixed, and --timeout still applies with
    // --config.
    const CheckOptions withDb = parseCheckOptions({"--db=r.db", "--json", "--config=a.json", "--timeout", "700"});
    EXPECT_EQ(withDb.configFile, "a.json");
    EXPECT_EQ(withDb.dbPath, "r.db");
    EXPECT_TRUE(withDb.json);
    EXPECT_EQ(withDb.timeoutMs, 700);

    struct Bad {
        std::vector<std::string> args;
        std::string message;
    };
    // --db and --stats need --config, --config rules out HOST SERVICE words, and an empty "="
    // value is refused.
    const std::vector<Bad> cases = {
        {{"--db", "r.db", "host", "icmp"}, "--db needs --config"},
        {{"--config", "a.json", "host", "icmp"}, "--config takes no HOST SERVICE arguments ('host')"},
        {{"--config"}, "--config needs a value (FILE)"},
        {{"--config="}, "--config needs a non-empty value"},
        {{"--config", "a.json", "--db="}, "--db needs a non-empty value"},
        {{"--stats", "host", "icmp"}, "--stats needs --config"},
        {{"--config", "a.json", "--stats=yes"}, "--stats takes no value"},
    };
    for (const auto& c : cases) {
        try {
            parseCheckOptions(c.args);
            ADD_FAILURE() << "accepted " << testing::PrintToString(c.args);
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_NE(checkUsage().find("--config FILE"), std::string::npos);
    EXPECT_TRUE(parseCheckOptions({"--config", "a.json", "--stats"}).stats);
    EXPECT_FALSE(plain.stats);
}

TEST(PassStatsText, OneFigurePerLine)
{
    PassStats stats;
    stats.services = 10000;
    stats.passSeconds = 25.0;
    stats.cpuSeconds = 0.3;
    stats.peakResidentKb = 51200;
    // 10000 probes in 25 s give 400.0 per second. 0.3 s of CPU over 10000 probes gives 30.0 us
    // each. 51200 KB is 50.0 MB.
    EXPECT_EQ(formatPassStats(stats), "services:          10000\n"
                                      "pass time:         25.000 s\n"
                                      "probes per second: 400.0\n"
                                      "CPU per probe:     30.0 us\n"
                                      "peak memory:       50.0 MB resident\n");
    stats.withDatabase = true;
    stats.saved = 9990;
    stats.notSaved = 10;
    stats.savingSeconds = 0.5;
    // The saves rate counts saved rows only: 9990 / 0.5 s = 19980; the 10 not saved are shown but
    // not counted in it.
    EXPECT_NE(formatPassStats(stats).find("saves per second:  19980 (9990 saved, 10 not saved; 0.500 s in "
                                          "transactions)\n"),
              std::string::npos)
        << formatPassStats(stats);
    stats = PassStats{};
    stats.withDatabase = true;
    // With nothing probed the rates print "-" instead of dividing by zero; the saves line appears
    // only with withDatabase.
    EXPECT_EQ(formatPassStats(stats), "services:          0\n"
                                      "pass time:         0.000 s\n"
                                      "probes per second: -\n"
                                      "CPU per probe:     -\n"
                                      "peak memory:       0.0 MB resident\n"
                                      "saves per second:  - (0 saved, 0 not saved; 0.000 s in transactions)\n");
}

// One line per service of every enabled target, in file order, whatever
// order the workers finish in; disabled and empty targets print nothing.
TEST_F(ConfigCheckTest, PrintsEveryEnabledServiceOnceInFileOrder)
{
    Target web = makeTarget("web.test", {Service("Web", Protocol::HTTP, 80), Service("Ssh", Protocol::TCP, 22)});
    // The per-target override makes the sensor expect 301 for "Web", as checked from the recorded
    // call below.
    web.httpProbeOverrides["Web"] = 301;
    const std::string path = writeConfig({
        makeTarget("slow.test", {Service("Ping", Protocol::ICMP, 0), Service("Dns", Protocol::UDP, 53)}),
        makeTarget("off.test", {Service("Ping", Protocol::ICMP, 0)}, false),
        makeTarget("empty.test", {}),
        web,
    });
    // Holding slow.test back lets web.test finish first, so file order in the output cannot come
    // from finish order.
    sensor->block("slow.test");  // web.test finishes first; its lines still come after
    sensor->setOutcome("web.test", 80, SensorResult{ProbeStatus::Available, 12, "HTTP:301"});
    std::thread releaser([&] {
        // Waits until both web.test probes are recorded and two probes have finished before
        // letting slow.test go.
        sched_test::eventually([&] { return sensor->callsFor("web.test").size() == 2 && sensor->finished() == 2; });
        sensor->release("slow.test");
    });
    const int status = run({"--config", path, "--timeout", "900"});
    releaser.join();

    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(lines(out.str()), (std::vector<std::string>{
                                    "slow.test Ping available 3.00 ms",
                                    "slow.test Dns available 3.00 ms",
                                    "web.test Web available 12 ms HTTP:301",
                                    "web.test Ssh available 3.00 ms",
                                }));
    EXPECT_TRUE(sensor->callsFor("off.test").empty());
    EXPECT_EQ(sensor->callsFor("web.test").at(0).expectedStatus, 301);
    // The --timeout value reaches the sensor unchanged.
    EXPECT_EQ(sensor->calls().at(0).timeoutMs, 900);
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(ConfigCheckTest, AnyUnavailableResultGivesStatusOneAndJsonLinesOnRequest)
{
    const std::string path = writeConfig({makeTarget("a.test", {Service("Ssh", Protocol::TCP, 22)}),
                                          makeTarget("b.test", {Service("Ntp", Protocol::UDP, 123)})});
    // Every other probe gets the fake's default outcome, available at 3 ms, as the "3.00 ms" lines
    // and latency_us 3000 show.
    sensor->setOutcome("b.test", 123, SensorResult{ProbeStatus::Timeout, -1, ""});
    // One timeout among the results is enough for exit status 1.
    EXPECT_EQ(run({"--config", path, "--json"}), 1);
    EXPECT_EQ(lines(out.str()),
              (std::vector<std::string>{
                  R"({"host":"a.test","service":"Ssh","protocol":"TCP","port":22,"status":"available","latency_ms":3,"latency_us":3000,"details":""})",
                  R"({"host":"b.test","service":"Ntp","protocol":"UDP","port":123,"status":"timeout","latency_ms":null,"latency_us":null,"details":""})",
              }));
}

// Of two targets with one host name the pass probes the first enabled one;
// the check neither waits for the other nor prints it.
TEST_F(ConfigCheckTest, RepeatedHostNameIsProbedOnce)
{
    // The first target is disabled, so the second is probed. The third has the same host name, is
    // never probed and is not waited for.
    const std::string path = writeConfig({makeTarget("dup.test", {Service("A", Protocol::TCP, 1)}, false),
                                          makeTarget("dup.test", {Service("B", Protocol::TCP, 2)}),
                                          makeTarget("dup.test", {Service("C", Protocol::TCP, 3)})});
    EXPECT_EQ(run({"--config", path}), 0);
    EXPECT_EQ(lines(out.str()), (std::vector<std::string>{"dup.test B available 3.00 ms"}));
}

TEST_F(ConfigCheckTest, NothingToProbeIsSaidOnStderr)
{
    // No enabled target with services still exits 0; only stderr says so, and nothing is probed.
    const std::string path = writeConfig({makeTarget("off.test", {Service("A", Protocol::TCP, 1)}, false)});
    EXPECT_EQ(run({"--config", path}), 0);
    EXPECT_TRUE(out.str().empty());
    EXPECT_NE(err.str().find("no enabled target with services"), std::string::npos) << err.str();
    EXPECT_TRUE(sensor->calls().empty());
}

// The results go into the database; its own targets are not touched.
TEST_F(ConfigCheckTest, DatabaseReceivesTheResultsButKeepsItsTargets)
{
    const std::string dbPath = dir + "/tellurivane.db";
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(dbPath));
        ASSERT_TRUE(db.initSchema());
        ASSERT_TRUE(db.saveTarget(makeTarget("kept.test", {Service("Ping", Protocol::ICMP, 0)})));
    }
    const std::string path = writeConfig({makeTarget("a.test", {Service("Ssh", Protocol::TCP, 22),
                                                                Service("Web", Protocol::HTTP, 80)})});
    sensor->setOutcome("a.test", 80, SensorResult{ProbeStatus::Refused, 4, "HTTP:500"});
    // The refused Web check gives exit status 1, and both results are still saved.
    EXPECT_EQ(run({"--config", path, "--db", dbPath}), 1);

    DatabaseManager db;
    ASSERT_TRUE(db.open(dbPath));
    const auto latest = db.loadLatestScanResults();
    // The latest results come back in the order of the target's services.
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].svc_name, "Ssh");
    EXPECT_EQ(latest[1].svc_name, "Web");
    EXPECT_EQ(latest[1].status, ProbeStatus::Refused);
    EXPECT_EQ(latest[1].details, "HTTP:500");
    // Saving results must not add the configuration's a.test to the stored targets.
    const auto targets = db.loadTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].hostname, "kept.test");
}

// --stats: the pass's figures on stderr, after the results on stdout.
TEST_F(ConfigCheckTest, StatsFollowThePass)
{
    std::vector<Target> targets;
    // 30 hosts with two services each give 60 result lines, 60 probes and 60 saved rows.
    for (int h = 0; h < 30; ++h)
        targets.push_back(makeTarget("h" + std::to_string(h) + ".test",
                                     {Service("Ssh", Protocol::TCP, 22), Service("Ping", Protocol::ICMP, 0)}));
    const std::string path = writeConfig(targets);
    EXPECT_EQ(run({"--config", path, "--db", dir + "/t.db", "--stats"}), 0);
    EXPECT_EQ(lines(out.str()).size(), 60u);
    const auto figures = lines(err.str());
    ASSERT_EQ(figures.size(), 6u) << err.str();
    EXPECT_EQ(figures[0], "services:          60");
    EXPECT_EQ(figures[1].rfind("pass time:         ", 0), 0u);
    EXPECT_EQ(figures[3].rfind("CPU per probe:     ", 0), 0u);
    EXPECT_NE(figures[4].find(" MB resident"), std::string::npos);
    EXPECT_NE(figures[5].find("(60 saved, 0 not saved;"), std::string::npos) << figures[5];

    // The same file without --stats and --db leaves stderr empty.
    EXPECT_EQ(run({"--config", path}), 0);
    EXPECT_TRUE(err.str().empty()) << "no figures unless asked for";
}

// Two processes writing one file lose saves to each other's locks; the
// checker leaves the database of a running window alone and says so.
TEST_F(ConfigCheckTest, DatabaseOfARunningWindowIsRefused)
{
    const std::string dbPath = dir + "/tellurivane.db";
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(dbPath));
        ASSERT_TRUE(db.initSchema());
    }
    const std::string path = writeConfig({makeTarget("a.test", {Service("Ssh", Protocol::TCP, 22)})});
    {
        // Holding the window lock of the database path makes it look as if a window has the
        // database open.
        FileLock window(DatabaseManager::windowLockPath(dbPath), FileLock::Mode::Exclusive);
        ASSERT_TRUE(window.acquired());
        // Named another way, it is still the same file.
        EXPECT_EQ(run({"--config", path, "--db", dir + "/./tellurivane.db"}), 2);
        EXPECT_NE(err.str().find("in use by a running Tellurivane window"), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
        EXPECT_TRUE(sensor->calls().empty());
    }
    // Once the lock is released at the end of the scope, the same database is accepted and one
    // result is saved.
    EXPECT_EQ(run({"--config", path, "--db", dbPath}), 0) << "the window is gone";
    DatabaseManager db;
    ASSERT_TRUE(db.open(dbPath));
    EXPECT_EQ(db.loadLatestScanResults().size(), 1u);
}

TEST_F(ConfigCheckTest, UnusableFileOrDatabaseGivesStatusTwo)
{
    const std::string good = writeConfig({makeTarget("a.test", {Service("Ssh", Protocol::TCP, 22)})});
    const std::string notJson = dir + "/broken.json";
    // A configuration cut short in the middle of the targets array.
    std::ofstream(notJson) << "{ \"version\": 1, \"targets\": [";
    const std::string wrongVersion = dir + "/v2.json";
    std::ofstream(wrongVersion) << R"({"version": 2, "targets": []})";
    const std::string notADatabase = dir + "/text.db";
    // 4096 bytes of 'x', a file that exists but is not a database.
    std::ofstream(notADatabase) << std::string(4096, 'x');

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--config", dir + "/missing.json"}, dir + "/missing.json: Cannot open file"},
        {{"--config", notJson}, "broken.json: JSON parse error"},
        {{"--config", wrongVersion}, "v2.json: "},
        {{"--config", good, "--db", dir + "/no/such/dir/x.db"}, "cannot use the database"},
        {{"--config", good, "--db", notADatabase}, "cannot use the database"},
    };
    // Each unusable input exits with 2, says why on stderr with the program's prefix and prints no
    // results.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 2) << testing::PrintToString(c.args);
        EXPECT_NE(err.str().find("tellurivane-check: "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
    // None of the five runs gets as far as probing.
    EXPECT_TRUE(sensor->calls().empty());
    // Opening the bad file as a database must not write to it, so its bytes must be unchanged
    // afterwards.
    EXPECT_EQ(std::string(4096, 'x'), [&] {
        std::ifstream in(notADatabase);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }()) << "a file that is not a database is left as it was";
}

// Runs the built program through the shell with stderr joined to stdout. status is the exit code,
// or -1 when popen failed or the program did not exit normally.
std::string runBinary(const std::string& args, int& status)
{
    const std::string command = std::string(TV_BIN_DIR) + "/tellurivane-check " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buf[512];
    while (pipe && std::fgets(buf, sizeof buf, pipe))
        text += buf;
    const int raw = pipe ? ::pclose(pipe) : -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

// The program itself over the real engine, against loopback servers.
TEST_F(ConfigCheckTest, ProgramChecksAConfigurationOnLoopback)
{
    if (::access(TV_BIN_DIR "/tellurivane-check", X_OK) != 0)
        GTEST_SKIP() << "tellurivane-check is not built in " TV_BIN_DIR;
    net_test::TestTcpServer web(net_test::answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    net_test::ClosedTcpPort closed;
    // Web and Port both point at one loopback server, once over HTTP and once over plain TCP.
    const std::string open = writeConfig({makeTarget("127.0.0.1", {Service("Web", Protocol::HTTP, web.port()),
                                                                   Service("Port", Protocol::TCP, web.port())})});
    int status = -1;
    std::string text = runBinary("--timeout 3000 --config " + open, status);
    EXPECT_EQ(status, 0) << text;
    const auto good = lines(text);
    ASSERT_EQ(good.size(), 2u) << text;
    EXPECT_EQ(good[0].rfind("127.0.0.1 Web available ", 0), 0u) << good[0];
    EXPECT_NE(good[0].find("HTTP:200"), std::string::npos) << good[0];
    EXPECT_EQ(good[1].rfind("127.0.0.1 Port available ", 0), 0u) << good[1];

    const std::string dbPath = dir + "/results.db";
    const std::string refused = dir + "/refused.json";
    // The second configuration goes to its own file, so the first stays as it was.
    saveConfigFile(refused, {}, {makeTarget("127.0.0.1", {Service("Closed", Protocol::TCP, closed.port())})});
    text = runBinary("--timeout 3000 --config " + refused + " --db " + dbPath, status);
    EXPECT_EQ(status, 1) << text;
    // A refused plain TCP check prints the service's name, the status and "-" for latency, with no
    // details or reason.
    EXPECT_EQ(text, "127.0.0.1 Closed refused -\n");
    DatabaseManager db;
    ASSERT_TRUE(db.open(dbPath));
    // Exactly one result for the Closed service reached the database.
    EXPECT_EQ(db.loadRecentScanResults("127.0.0.1", "Closed", 10).size(), 1u);

    text = runBinary("--config " + dir + "/missing.json", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(text.find("tellurivane-check: " + dir + "/missing.json: Cannot open file"), std::string::npos) << text;
}

}  // namespace

// --format openmetrics: one exposition after the pass, a series per
// service with the service's own name, ending as the format wants.
TEST_F(ConfigCheckTest, OpenMetricsFormatPrintsOneExpositionAfterThePass)
{
    // The quotes in the service name must come out escaped as \" inside the label value.
    const std::string path = writeConfig({makeTarget("a.test", {Service("Ssh \"22\"", Protocol::TCP, 22)}),
                                          makeTarget("b.test", {Service("Web", Protocol::HTTPS, 443)})});
    sensor->setOutcome("b.test", 443, SensorResult{ProbeStatus::Error, 40, "HTTP:503"});
    // An error result among the checks gives exit status 1, as it does for text output.
    EXPECT_EQ(run({"--config", path, "--format", "openmetrics"}), 1);
    const std::string text = out.str();
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    // The first "# EOF" is also the last six characters, so there is exactly one exposition.
    EXPECT_EQ(text.find("# EOF"), text.size() - 6) << "one exposition only";
    for (const char* expected : {
             "probe_success{host=\"a.test\",service=\"Ssh \\\"22\\\"\",protocol=\"tcp\",port=\"22\",location=\"",
             "probe_success{host=\"b.test\",service=\"Web\",protocol=\"https\",port=\"443\",location=\"",
             "probe_http_status_code{host=\"b.test\",service=\"Web\",protocol=\"https\",port=\"443\",location=\"",
             "# TYPE tellurivane_checks counter\n",
             "tellurivane_build_info{program=\"tellurivane-check\",",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The 503 from the details appears as the value of the HTTP status series.
    EXPECT_NE(text.find("\"} 503\n"), std::string::npos) << text;

    EXPECT_THROW(parseCheckOptions({"--format", "xml", "h", "icmp"}), UsageError);
    // --format json sets the same flag as --json; an unknown format is a UsageError.
    EXPECT_TRUE(parseCheckOptions({"--format", "json", "h", "icmp"}).json);
}
