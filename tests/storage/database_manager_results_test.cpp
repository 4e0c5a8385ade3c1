/*
 * Checks that saving a scan result writes three tables in step: the full history in scan_results,
 * one current row per host and service in latest_scan_results, and per-day counts and latency
 * figures in scan_daily. Parameterised cases save the same results one at a time and then as one
 * batch, and compare raw rows read through a second connection. Other tests make each step of the
 * save transaction fail in turn. They expect nothing of that result to remain, one log line naming
 * the step, and the connection still usable.
 */
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Each test opens and initialises a fresh file. path is kept so a RawDb can read that same file.
class ResultRecording : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("t.db");
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.initSchema());
    }

    // day | total | available | timeouts | refused | errors | lat_min | lat_max | lat_sum |
    // lat_count | last_available_at | last_scanned_at
    std::vector<std::vector<std::string>> daily(RawDb& raw)
    {
        // Rows come back as text, and a NULL column reads as "NULL" in the expectations below.
        // Ordering by day makes cases that span days compare in time order.
        return raw.rows("SELECT day, total, available, timeouts, refused, errors, lat_min, "
                        "lat_max, lat_sum, lat_count, last_available_at, last_scanned_at FROM "
                        "scan_daily ORDER BY day");
    }

    TempDir dir;
    std::string path;
    DatabaseManager db;
};

using Row = std::vector<std::string>;

// One rollup scenario. The daily rows follow daily()'s column order, and latest follows the order
// given on its field.
struct RollupCase {
    const char* name;
    std::vector<ScanResult> results;  // of host "h", service "s"
    std::vector<Row> daily;
    Row latest;  // status | latency_ms | scanned_at | details
    // Gives gtest the case name when it prints the parameter.
    friend void PrintTo(const RollupCase& c, std::ostream* os) { *os << c.name; }
};

class RollupCases : public ResultRecording, public testing::WithParamInterface<RollupCase> {};

// A result for host "h" and service "s".
ScanResult r(ProbeStatus status, std::int64_t latency, std::int64_t at, std::string details = {})
{
    return makeResult("h", "s", status, latency, at, std::move(details));
}

// Short names for the case tables. In the expected rows the statuses appear as numbers: Available
// 0, Timeout 1, Refused 2, Error 3.
constexpr auto A = ProbeStatus::Available;
constexpr auto T = ProbeStatus::Timeout;
constexpr auto R = ProbeStatus::Refused;
constexpr auto E = ProbeStatus::Error;

}  // namespace

TEST_P(RollupCases, HistoryLatestAndDailyAgree)
{
    const auto& c = GetParam();
    // Saved one at a time; the history must keep every result.
    for (const auto& result : c.results)
        ASSERT_TRUE(db.saveScanResult(result));
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"),
              static_cast<long long>(c.results.size()));
    EXPECT_EQ(daily(raw), c.daily);
    EXPECT_EQ(raw.rows("SELECT status, latency_ms, scanned_at, details FROM latest_scan_results"),
              std::vector<Row>{c.latest});
}

// The same results written as one batch end up exactly as when saved one by one.
TEST_P(RollupCases, OneBatchGivesTheSameRows)
{
    const auto& c = GetParam();
    EXPECT_EQ(db.saveScanResults(c.results), std::vector<bool>(c.results.size(), true));
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"),
              static_cast<long long>(c.results.size()));
    EXPECT_EQ(daily(raw), c.daily);
    EXPECT_EQ(raw.rows("SELECT status, latency_ms, scanned_at, details FROM latest_scan_results"),
              std::vector<Row>{c.latest});
}

// TwoMeasuredThenTimeout traced: total 3, available 2, timeouts 1, lat_min 25, lat_max 40, lat_sum
// 25 + 40 = 65 and lat_count 2. The timeout's -1 is left out of the latency figures, and
// last_available_at stays 200 while last_scanned_at moves to 300. In RefusedKeepsLatencyNull no
// latency is counted, so min and max stay NULL, sum and count are 0 and last_available_at is 0,
// yet the latest row keeps 7. 259205 / 86400 gives day 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollupCases,
    testing::Values(
        RollupCase{"FirstResultOfADay",
                   {r(A, 30, 86400 * 3 + 5, "ok")},
                   {{"3", "1", "1", "0", "0", "0", "30", "30", "30", "1", "259205", "259205"}},
                   {"0", "30", "259205", "ok"}},
        RollupCase{"TwoMeasuredThenTimeout",
                   {r(A, 25, 100), r(A, 40, 200), r(T, -1, 300)},
                   {{"0", "3", "2", "1", "0", "0", "25", "40", "65", "2", "200", "300"}},
                   {"1", "-1", "300", ""}},
        RollupCase{"AvailableWithoutLatency",
                   {r(A, 10, 100), r(A, -1, 200)},
                   {{"0", "2", "2", "0", "0", "0", "10", "10", "10", "1", "200", "200"}},
                   {"0", "-1", "200", ""}},
        RollupCase{"RefusedKeepsLatencyNull",
                   {r(R, 5, 100), r(E, 7, 200)},
                   {{"0", "2", "0", "0", "1", "1", "NULL", "NULL", "0", "0", "0", "200"}},
                   {"3", "7", "200", ""}},
        RollupCase{"FirstMeasuredAfterUnmeasured",
                   {r(T, -1, 100), r(A, 50, 200), r(A, 20, 300)},
                   {{"0", "3", "2", "1", "0", "0", "20", "50", "70", "2", "300", "300"}},
                   {"0", "20", "300", ""}},
        // Results of one service are written in the order they happen; one
        // dated earlier comes from a wall clock stepped back, and is still
        // the current state.
        RollupCase{"NewestWrittenIsLatestWhateverItsTime",
                   {r(A, 5, 500, "before"), r(T, -1, 400, "clock stepped back")},
                   {{"0", "2", "1", "1", "0", "0", "5", "5", "5", "1", "500", "500"}},
                   {"1", "-1", "400", "clock stepped back"}},
        RollupCase{"SameSecondReplacesLatest",
                   {r(A, 5, 500, "first"), r(R, -1, 500, "second")},
                   {{"0", "2", "1", "0", "1", "0", "5", "5", "5", "1", "500", "500"}},
                   {"2", "-1", "500", "second"}},
        RollupCase{"DayBoundary",
                   {r(A, 1, 86399), r(A, 2, 86400)},
                   {{"0", "1", "1", "0", "0", "0", "1", "1", "1", "1", "86399", "86399"},
                    {"1", "1", "1", "0", "0", "0", "2", "2", "2", "1", "86400", "86400"}},
                   {"0", "2", "86400", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused is stored as 2 and the protocol as its name. The day is 1700000000 / 86400 = 19675 by
// integer division.
TEST_F(ResultRecording, EveryFieldReachesTheHistory)
{
    ScanResult result = makeResult("gw", "Web", ProbeStatus::Refused, 17, 1700000000,
                                   "connection refused");
    result.protocol = Protocol::HTTPS;
    // 65535, the largest port, must come back unchanged.
    result.port = 65535;
    ASSERT_TRUE(db.saveScanResult(result));
    RawDb raw(path);
    EXPECT_EQ(raw.rows("SELECT hostname, svc_name, protocol, port, status, latency_ms, "
                       "scanned_at, details FROM scan_results"),
              (std::vector<Row>{{"gw", "Web", "HTTPS", "65535", "2", "17", "1700000000",
                                 "connection refused"}}));
    EXPECT_EQ(raw.rows("SELECT hostname, svc_name, protocol, port FROM latest_scan_results"),
              (std::vector<Row>{{"gw", "Web", "HTTPS", "65535"}}));
    EXPECT_EQ(raw.text("SELECT day FROM scan_daily"), std::to_string(1700000000 / 86400));
}

TEST_F(ResultRecording, ValuesAreBoundNotSpliced)
{
    // Quotes in the host, service and details would break a statement built by pasting text.
    // Reading the values back shows they were stored as given and that scan_results still exists.
    const ScanResult result = makeResult("x'); DROP TABLE scan_results; --", "s'\"",
                                         ProbeStatus::Available, 1, 10, "it's");
    ASSERT_TRUE(db.saveScanResult(result));
    const auto latest = db.loadLatestScanResults();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].hostname, result.hostname);
    EXPECT_EQ(latest[0].svc_name, result.svc_name);
    EXPECT_EQ(latest[0].details, "it's");
}

// Each step of the transaction made to fail in turn: the result is then in
// none of the three tables, and the message names the step.
struct StepFailure {
    const char* name;
    // SQL run through a second connection before the save that is meant to fail.
    const char* sabotage;
    // The single log line expected from that failed save.
    const char* logLine;
    friend void PrintTo(const StepFailure& c, std::ostream* os) { *os << c.name; }
};

class SaveStepFailure : public ResultRecording,
                        public testing::WithParamInterface<StepFailure> {};

TEST_P(SaveStepFailure, RollsBackWholeResult)
{
    const auto& c = GetParam();
    // This result at time 100 also creates the latest and daily rows for h/s. The second save
    // therefore takes the update path of each upsert, which is where the BEFORE UPDATE triggers in
    // the cases fire.
    ASSERT_TRUE(db.saveScanResult(r(A, 5, 100)));  // an earlier result must survive untouched
    {
        // The scope closes the sabotaging connection before db saves again.
        RawDb raw(path);
        ASSERT_TRUE(raw.exec(c.sabotage)) << raw.lastError();
    }
    LogCapture log;
    EXPECT_FALSE(db.saveScanResult(r(T, -1, 200, "lost")));
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.logLine});

    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 1);
    EXPECT_EQ(raw.text("SELECT scanned_at FROM latest_scan_results"), "100");
    // The RollupPrepare case drops scan_daily, so this check runs only if the table still exists.
    // "1/100" shows that only the first result was counted.
    if (raw.exec("SELECT 1 FROM scan_daily")) {
        EXPECT_EQ(raw.text("SELECT SUM(total) || '/' || MAX(last_scanned_at) FROM scan_daily"),
                  "1/100");
    }
    // No transaction was left open on the shared connection.
    EXPECT_FALSE(db.loadLatestScanResults().empty());
    // A write that must succeed after the failure.
    EXPECT_TRUE(db.saveTarget(Target{}));
}

// Triggers make a step raise 'disk says no'. Dropping scan_daily instead makes preparing the
// rollup statement fail. The Commit trigger fires only for details 'lost', the failing save's
// details, and inserts a guarded row that has no parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStepFailure,
    testing::Values(
        StepFailure{"HistoryInsert",
                    "CREATE TRIGGER t BEFORE INSERT ON scan_results BEGIN "
                    "SELECT RAISE(ABORT, 'disk says no'); END;",
                    "Save scan result (history insert) failed: disk says no"},
        StepFailure{"LatestUpsert",
                    "CREATE TRIGGER t BEFORE UPDATE ON latest_scan_results BEGIN "
                    "SELECT RAISE(ABORT, 'disk says no'); END;",
                    "Save scan result (latest upsert) failed: disk says no"},
        StepFailure{"RollupUpsert",
                    "CREATE TRIGGER t BEFORE UPDATE ON scan_daily BEGIN "
                    "SELECT RAISE(ABORT, 'disk says no'); END;",
                    "Save scan result (rollup upsert) failed: disk says no"},
        StepFailure{"RollupPrepare", "DROP TABLE scan_daily;",
                    "Save scan result (rollup upsert prepare) failed: no such table: scan_daily"},
        // A deferred constraint is checked only at COMMIT.
        StepFailure{"Commit",
                    "CREATE TABLE parent (hostname TEXT PRIMARY KEY);"
                    "CREATE TABLE guarded (hostname TEXT REFERENCES parent(hostname) "
                    "DEFERRABLE INITIALLY DEFERRED);"
                    "CREATE TRIGGER t AFTER INSERT ON scan_results WHEN NEW.details = 'lost' "
                    "BEGIN INSERT INTO guarded VALUES (NEW.hostname); END;",
                    "Save scan result (commit) failed: FOREIGN KEY constraint failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultRecording, TransactionThatCannotBeginStoresNothing)
{
    RawDb other(path);
    // BEGIN IMMEDIATE takes the write lock on the file.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE;"));  // another writer holds the lock
    db.setBusyTimeout(20);                         // and keeps it longer than we wait
    LogCapture log;
    // With setBusyTimeout(20) the save stops waiting and fails at BEGIN, before anything is
    // written.
    EXPECT_FALSE(db.saveScanResult(r(A, 5, 100)));
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "Save scan result could not begin transaction: database is locked"});
    ASSERT_TRUE(other.exec("ROLLBACK;"));
    // After the other writer rolls back, the file holds no result.
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM scan_results"), 0);
    // Once the lock is released, the same result saves.
    EXPECT_TRUE(db.saveScanResult(r(A, 5, 100)));
}
