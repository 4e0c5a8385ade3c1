/*
 * Checks the statistics `DatabaseManager` reads back from stored scan results: host uptime
 * percentages, per-service figures over a time window or all time, the newest result per host and
 * service, and the recent history of one service. One shared database file is filled once per
 * suite from hand-countable histories. Each test then opens its own connection to it. Separate
 * tests build their own databases for the empty case, for counts past 32 bits written straight
 * into the daily table, and for checking that each statistics statement's SQLite query plan
 * searches its index without a scan or sort.
 */
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include "storage/statistics_sql.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

// One-letter aliases keep the fixture rows and expected cases short enough to read as a table.
constexpr auto A = ProbeStatus::Available;
constexpr auto T = ProbeStatus::Timeout;
constexpr auto R = ProbeStatus::Refused;
constexpr auto E = ProbeStatus::Error;

// Day starts counted in 86400-second days: kDay10 is 864000 and kDay11 is 950400. kLater, 2000000,
// falls on day 23, well after both, so a window starting there excludes every day-10 and day-11
// result.
constexpr std::int64_t kDay10 = 10 * 86400;
constexpr std::int64_t kDay11 = 11 * 86400;
constexpr std::int64_t kLater = 2000000;

// Small histories whose figures are easy to work out by hand.
std::vector<ScanResult> fixture()
{
    std::vector<ScanResult> out;
    // a/Ping: ten samples of 10 ms on day 10, one of 100 ms on day 11.
    for (int i = 0; i < 10; ++i)
        out.push_back(makeResult("a", "Ping", A, 10, kDay10 + i * 60));
    // With this sample, a/Ping has 11 available results whose latencies sum to 10 × 10 + 100 =
    // 200.
    out.push_back(makeResult("a", "Ping", A, 100, kDay11 + 100));
    // a/Web: ten timeouts on day 11.
    for (int i = 0; i < 10; ++i)
        out.push_back(makeResult("a", "Web", T, -1, kDay11 + i * 60));
    // b/Ping: one old result, then three available and one timeout.
    out.push_back(makeResult("b", "Ping", R, -1, 1000));
    // The refused result at 1000 lies before kLater, so only the all-time figures for b include
    // it.
    out.push_back(makeResult("b", "Ping", A, 5, kLater));
    out.push_back(makeResult("b", "Ping", A, 7, kLater + 60));
    out.push_back(makeResult("b", "Ping", A, 9, kLater + 120));
    out.push_back(makeResult("b", "Ping", T, -1, kLater + 180));
    // c/Svc: never available.
    out.push_back(makeResult("c", "Svc", R, 4, 3000));
    out.push_back(makeResult("c", "Svc", E, -1, 3060));
    // d: one service always up, one always down.
    for (int i = 0; i < 10; ++i) {
        // Both services share every timestamp, so half of d's results are available in any window.
        out.push_back(makeResult("d", "Up", A, 1, kLater + i));
        out.push_back(makeResult("d", "Down", T, -1, kLater + i));
    }
    // e/Svc: an average that is not whole, an unmeasured available result.
    out.push_back(makeResult("e", "Svc", A, 5, kLater));
    out.push_back(makeResult("e", "Svc", A, 6, kLater + 1));
    // An available result with latency -1 counts toward total and available, but the expected
    // latency figures show it stays out of them.
    out.push_back(makeResult("e", "Svc", A, -1, kLater + 2));
    return out;
}

// The history is written once for the whole suite through a separate writer connection. Each test
// reads through its own `db`, so the tests share data but not connection state.
class Statistics : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The temporary directory lives in a static so the database file outlives every test in
        // the suite; TearDownTestSuite releases it.
        dir = std::make_unique<TempDir>();
        // The writer closes when this function returns, before any test opens the file.
        DatabaseManager writer;
        ASSERT_TRUE(writer.open(dir->file("stats.db")));
        ASSERT_TRUE(writer.initSchema());
        for (const auto& r : fixture())
            ASSERT_TRUE(writer.saveScanResult(r));
    }
    static void TearDownTestSuite() { dir.reset(); }

    // No initSchema here: the schema was created in SetUpTestSuite, and each test only needs a
    // fresh open connection to the same file.
    void SetUp() override { ASSERT_TRUE(db.open(dir->file("stats.db"))); }

    static std::unique_ptr<TempDir> dir;
    DatabaseManager db;
};

// Out-of-class definition the static member needs.
std::unique_ptr<TempDir> Statistics::dir;

// One uptime query: host, window start and the expected percentage, where -1 means no data.
struct UptimeCase {
    const char* host;
    std::int64_t since;
    double expected;
};

// One per-service query with a case name used in failure messages.
struct StatsCase {
    const char* name;
    const char* host;
    const char* svc;
    std::int64_t since;
    ServiceStats expected;
};

// Builds an expected ServiceStats. hasData is derived from total > 0, so a case cannot list counts
// without also claiming data.
ServiceStats stats(const char* svc, int total, int available, int timeouts, int refused,
                   int errors, std::int64_t latMin, std::int64_t latAvg, std::int64_t latMax,
                   std::int64_t lastAvailableAt, std::int64_t lastScannedAt, ProbeStatus current)
{
    ServiceStats s;
    s.svcName = svc;
    s.total = total;
    s.available = available;
    s.timeouts = timeouts;
    s.refused = refused;
    s.errors = errors;
    s.latMin = latMin;
    s.latAvg = latAvg;
    s.latMax = latMax;
    s.lastAvailableAt = lastAvailableAt;
    s.lastScannedAt = lastScannedAt;
    s.currentStatus = current;
    s.hasData = total > 0;
    return s;
}

// Renders every field into one string, so a single EXPECT_EQ compares all of them and prints the
// whole record on a mismatch. The status is shown as its integer value.
std::string show(const ServiceStats& s)
{
    return s.svcName + " total=" + std::to_string(s.total) + " avail=" +
           std::to_string(s.available) + " to=" + std::to_string(s.timeouts) + " ref=" +
           std::to_string(s.refused) + " err=" + std::to_string(s.errors) + " lat=" +
           std::to_string(s.latMin) + "/" + std::to_string(s.latAvg) + "/" +
           std::to_string(s.latMax) + " lastAvail=" + std::to_string(s.lastAvailableAt) +
           " last=" + std::to_string(s.lastScannedAt) + " cur=" +
           std::to_string(static_cast<int>(s.currentStatus)) + " has=" +
           std::to_string(s.hasData);
}

// The shape expected when nothing matches: zero counts, latencies -1, timestamps 0, status Error
// and hasData false.
ServiceStats noData(const char* svc) { return stats(svc, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, E); }

}  // namespace

TEST_F(Statistics, HostUptime)
{
    // Worked figures: a has 11 Ping available plus 10 Web timeouts, so 11 of 21. From kDay11 only
    // one Ping plus the 10 timeouts remain, so 1 of 11. b from kLater has 3 of 4, or 75. All time
    // adds the old refused result, giving 3 of 5, or 60. d is 10 of 20, or 50. A window after
    // every result, or an unknown host, yields -1.
    const std::vector<UptimeCase> cases = {
        {"a", 0, 11 * 100.0 / 21},
        {"a", kDay11, 1 * 100.0 / 11},
        {"b", kLater, 75.0},
        {"b", 0, 60.0},
        {"b", kLater + 180, 0.0},  // a result exactly at `since` counts
        {"c", 0, 0.0},
        {"d", kLater, 50.0},
        {"d", 0, 50.0},
        {"a", 99999999, -1.0},  // window in the future
        {"nobody", 0, -1.0},
        {"nobody", 1, -1.0},
    };
    // The streamed host and window identify which case failed.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(db.loadHostUptime(c.host, c.since), c.expected)
            << c.host << " since " << c.since;
}

TEST_F(Statistics, ServiceStatsPerWindow)
{
    // Integer averages truncate: e/Svc has latencies 5 and 6, so (5 + 6) / 2 = 5.5 becomes 5. For
    // b from kLater + 60 the window holds 7, 9 and a timeout, so total is 3, available is 2, and
    // the average is 8. Never-available c keeps lastAvailableAt at 0 while lastScannedAt is its
    // last result at 3060.
    const std::vector<StatsCase> cases = {
        // All time weighs days by their samples: 200 / 11 = 18, not (10 + 100) / 2.
        {"DailyWeightedAverage", "a", "Ping", 0,
         stats("Ping", 11, 11, 0, 0, 0, 10, 18, 100, kDay11 + 100, kDay11 + 100, A)},
        {"SameFromHistory", "a", "Ping", 1,
         stats("Ping", 11, 11, 0, 0, 0, 10, 18, 100, kDay11 + 100, kDay11 + 100, A)},
        {"WindowOfOneDay", "a", "Ping", kDay11,
         stats("Ping", 1, 1, 0, 0, 0, 100, 100, 100, kDay11 + 100, kDay11 + 100, A)},
        {"NeverAvailableAllTime", "c", "Svc", 0,
         stats("Svc", 2, 0, 0, 1, 1, -1, -1, -1, 0, 3060, E)},
        {"NeverAvailableWindow", "c", "Svc", 3000,
         stats("Svc", 2, 0, 0, 1, 1, -1, -1, -1, 0, 3060, E)},
        {"ThreeUpOneDown", "b", "Ping", kLater,
         stats("Ping", 4, 3, 1, 0, 0, 5, 7, 9, kLater + 120, kLater + 180, T)},
        {"CurrentStatusIgnoresWindow", "b", "Ping", kLater + 60,
         stats("Ping", 3, 2, 1, 0, 0, 7, 8, 9, kLater + 120, kLater + 180, T)},
        {"TruncatedAverageWindow", "e", "Svc", kLater,
         stats("Svc", 3, 3, 0, 0, 0, 5, 5, 6, kLater + 2, kLater + 2, A)},
        {"TruncatedAverageAllTime", "e", "Svc", 0,
         stats("Svc", 3, 3, 0, 0, 0, 5, 5, 6, kLater + 2, kLater + 2, A)},
        {"FutureWindow", "b", "Ping", 99999999, noData("Ping")},
        {"UnknownServiceAllTime", "a", "Nope", 0, noData("Nope")},
        {"UnknownServiceWindow", "a", "Nope", 5, noData("Nope")},
    };
    // The case name labels each failure, since many cases query the same host.
    for (const auto& c : cases)
        EXPECT_EQ(show(db.loadServiceStats(c.host, c.svc, c.since)), show(c.expected)) << c.name;
}

TEST_F(Statistics, LatestResultsOrderedByHostThenService)
{
    // Each entry is rendered as host/service@time so order and timestamps are checked together.
    std::vector<std::string> seen;
    for (const auto& r : db.loadLatestScanResults())
        seen.push_back(r.hostname + "/" + r.svc_name + "@" + std::to_string(r.scanned_at));
    // One row per host and service, holding its newest time. For a/Web that is kDay11 + 9 × 60 =
    // kDay11 + 540. The expected order sorts by host and then service, so d/Down precedes d/Up.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "a/Ping@" + std::to_string(kDay11 + 100),
                        "a/Web@" + std::to_string(kDay11 + 540),
                        "b/Ping@" + std::to_string(kLater + 180),
                        "c/Svc@3060",
                        "d/Down@" + std::to_string(kLater + 9),
                        "d/Up@" + std::to_string(kLater + 9),
                        "e/Svc@" + std::to_string(kLater + 2),
                    }));
}

// A new database with only its schema gives empty latest results, uptime -1 and the no-data stats
// record.
TEST(StatisticsEmpty, FreshDatabaseHasNoData)
{
    TempDir dir;
    DatabaseManager db;
    ASSERT_TRUE(db.open(dir.file("t.db")));
    ASSERT_TRUE(db.initSchema());
    EXPECT_TRUE(db.loadLatestScanResults().empty());
    EXPECT_EQ(db.loadHostUptime("a", 0), -1.0);
    EXPECT_EQ(show(db.loadServiceStats("a", "Ping", 0)), show(noData("Ping")));
}

// Years of one-second probes on many services sum past 2^31 in the daily
// roll-up: the figures must stay whole, not turn into "no data" or a
// negative total.
TEST(StatisticsLongHistory, SumsPastThirtyTwoBitsStayWhole)
{
    // Counts near 1.5 billion per day can only be reached by writing the roll-up rows directly,
    // not by saving results one at a time.
    TempDir dir;
    const auto path = dir.file("t.db");
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    {
        // RawDb is scoped so its connection closes before `db` reads the rows.
        RawDb raw(path);
        // Two days of 1.5 billion results each, three quarters available.
        ASSERT_TRUE(raw.exec(
            "INSERT INTO scan_daily (hostname, svc_name, day, total, available, timeouts, refused, errors, "
            "lat_min, lat_max, lat_sum, lat_count, last_available_at, last_scanned_at) VALUES "
            "('h', 's', 1, 1500000000, 1125000000, 375000000, 0, 0, 1, 9, 5625000000, 1125000000, 86400, 86401),"
            "('h', 's', 2, 1500000000, 1125000000, 0, 375000000, 0, 1, 9, 5625000000, 1125000000, 172800, 172801);"
            "INSERT INTO latest_scan_results (hostname, svc_name, status, scanned_at) VALUES ('h', 's', 0, 172801);"));
    }
    // Available is 1125000000 × 2 = 2250000000 out of a total of 3000000000, which is 75 percent.
    // Both sums exceed 2^31 = 2147483648.
    EXPECT_DOUBLE_EQ(db.loadHostUptime("h", 0), 75.0);
    const ServiceStats stats = db.loadServiceStats("h", "s", 0);
    EXPECT_TRUE(stats.hasData);
    EXPECT_EQ(stats.total, 3000000000LL);
    EXPECT_EQ(stats.available, 2250000000LL);
    EXPECT_EQ(stats.timeouts, 375000000LL);
    EXPECT_EQ(stats.refused, 375000000LL);
    // The latency sum 5625000000 × 2 = 11250000000, divided by a count of 2250000000, gives 5.
    // Each stored lat_sum already exceeds 32 bits.
    EXPECT_EQ(stats.latAvg, 5);
    // The latest row was written with status 0, which loads as Available.
    EXPECT_EQ(stats.currentStatus, ProbeStatus::Available);
}

TEST(StatisticsRecent, NewestFirstWithoutDetails)
{
    TempDir dir;
    DatabaseManager db;
    // The database lives in memory, so this test leaves no file behind.
    ASSERT_TRUE(db.open(":memory:"));
    ASSERT_TRUE(db.initSchema());
    // Result i is scanned at 1000 + i with latency i. It is Available when i is odd and Timeout
    // when even, and each carries details "d".
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(db.saveScanResult(makeResult("h", "s", i % 2 ? A : T, i, 1000 + i, "d")));
    // A second service on the same host must not leak into the "s" history.
    ASSERT_TRUE(db.saveScanResult(makeResult("h", "other", A, 1, 5000)));

    // Asks for the newest 60 of the 100 "s" results.
    const auto recent = db.loadRecentScanResults("h", "s", 60);
    ASSERT_EQ(recent.size(), 60u);
    for (std::size_t i = 0; i < recent.size(); ++i) {
        // Newest first: entry i is at 1099 - i, so entry 0 is at 1099 and entry 59 at 1040. Its
        // latency is that time minus 1000.
        const std::int64_t at = 1099 - static_cast<std::int64_t>(i);
        EXPECT_EQ(recent[i].scanned_at, at);
        EXPECT_EQ(recent[i].latency_ms, at - 1000);
        EXPECT_EQ(recent[i].svc_name, "s");
        // The test expects protocol TCP and port 80 for results created by makeResult.
        EXPECT_EQ(recent[i].protocol, Protocol::TCP);
        EXPECT_EQ(recent[i].port, 80);
        EXPECT_EQ(recent[i].status, at % 2 ? A : T);
        // Details were saved as "d" but come back empty: the recent-results load does not return
        // them.
        EXPECT_TRUE(recent[i].details.empty());
    }
    // A limit larger than the history returns all 100 rows; an unknown host returns none.
    EXPECT_EQ(db.loadRecentScanResults("h", "s", 500).size(), 100u);
    EXPECT_TRUE(db.loadRecentScanResults("x", "s", 60).empty());
}

// The plans of the statistics statements must search the indexes built for
// them, never scan the history or sort it; the windowed figures must come from
// the index alone.
TEST(StatisticsPlans, QueriesUseTheirIndexes)
{
    TempDir dir;
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(dir.file("t.db")));
        ASSERT_TRUE(db.initSchema());
        // The loop writes 50 results spread over 5 hosts and 3 services, 40000 seconds apart. That
        // spans about 23 days, so the daily table holds many days for the planner to see.
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(db.saveScanResult(
                makeResult("h" + std::to_string(i % 5), "s" + std::to_string(i % 3), A, i,
                           i * 40000)));
    }
    // The plans are read through a raw connection after the DatabaseManager above has closed.
    RawDb raw(dir.file("t.db"));
    struct PlanCase {
        const char* name;
        const char* sql;
        const char* expectedIndex;
    };
    using namespace statistics_sql;
    const std::vector<PlanCase> cases = {
        {"uptime window", kUptimeWindow, "USING COVERING INDEX idx_scan_results_host_time"},
        {"stats window", kStatsWindow, "USING COVERING INDEX idx_scan_results_lookup"},
        {"recent results", kRecentResults, "USING INDEX idx_scan_results_lookup"},
        {"uptime all time", kUptimeAllTime, "USING COVERING INDEX idx_scan_daily_host_day"},
        {"stats all time", kStatsAllTime, "USING INDEX sqlite_autoindex_scan_daily_1"},
        {"current status", kCurrentStatus,
         "USING INDEX sqlite_autoindex_latest_scan_results_1"},
    };
    for (const auto& c : cases) {
        std::string plan;
        // The last column of each EXPLAIN QUERY PLAN row is its detail text, such as "SEARCH ...
        // USING INDEX ...".
        for (const auto& row : raw.rows(std::string("EXPLAIN QUERY PLAN ") + c.sql))
            plan += row.back() + "\n";
        EXPECT_NE(plan.find(c.expectedIndex), std::string::npos) << c.name << ":\n" << plan;
        // The plan must start with SEARCH, not SCAN, and must not build a temporary B-tree, which
        // SQLite reports when it sorts or groups without an index.
        EXPECT_EQ(plan.find("SEARCH"), 0u) << c.name << ":\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.name << ":\n" << plan;
    }
    std::string plan;
    // The latest-results statement is checked only for the absence of a sort.
    for (const auto& row : raw.rows(std::string("EXPLAIN QUERY PLAN ") + kLatestResults))
        plan += row.back() + "\n";
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;

    // The many-host counts walk the host list and look each host up.
    for (const PlanCase& c : {PlanCase{"host days", kUptimeDays, "USING COVERING INDEX idx_scan_daily_host_day"},
                              PlanCase{"host span", kUptimeSpan, "USING COVERING INDEX idx_scan_results_host_time"}}) {
        std::string manyPlan;
        for (const auto& row : raw.rows(std::string("EXPLAIN QUERY PLAN ") + c.sql))
            manyPlan += row.back() + "\n";
        // These statements are expected to scan the table aliased h first and look each host up
        // through the named index.
        EXPECT_EQ(manyPlan.find("SCAN h"), 0u) << c.name << ":\n" << manyPlan;
        EXPECT_NE(manyPlan.find(c.expectedIndex), std::string::npos) << c.name << ":\n" << manyPlan;
    }
}
