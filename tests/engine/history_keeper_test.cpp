// Pruning the detailed history must not change any figure the window shows:
// the uptime column over 24 hours or 7 days reads the history of the day its
// window starts in, so after the real keeper has pruned with any setting, the
// figures equal those of a file that was never pruned.
#include "engine/history_keeper.h"

#include <gtest/gtest.h>

#include "storage/database_manager.h"
#include "storage/uptime_tally.h"
#include "tests/storage/storage_test_support.h"

using namespace storage_test;

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

struct PruneCase {
    const char* name;
    std::int64_t window;    // the uptime column's mode: 24 h or 7 days
    int daysKept;           // the setting
    std::int64_t timeOfDay; // of now (UTC): the window starts at the same time of an earlier day
    friend void PrintTo(const PruneCase& c, std::ostream* os) { *os << c.name; }
};

// One host checked every ten minutes for twelve days up to now: a six-hour
// outage just before the window starts (inside the window's first day), and
// one failure in ten inside the window.
std::vector<ScanResult> history(std::int64_t now, std::int64_t since)
{
    std::vector<ScanResult> results;
    int n = 0;
    for (std::int64_t at = now - 12 * kDay; at <= now; at += 600, ++n) {
        const bool outage = at >= since - 6 * kHour && at < since;
        const bool failure = outage || (at >= since && n % 10 == 0);
        results.push_back(makeResult("h", "Ping", failure ? ProbeStatus::Timeout : ProbeStatus::Available, 4, at));
    }
    return results;
}

void prune(const std::shared_ptr<DatabaseManager>& db, int days, std::int64_t now)
{
    HistoryKeeper::Limits limits;
    limits.firstRunAfter = std::chrono::milliseconds(0);
    limits.pause = std::chrono::milliseconds(0);
    HistoryKeeper keeper(db, [days] { return days; }, [now] { return now; }, [] { return true; }, limits);
    keeper.step();
    for (int i = 0; i < 10000 && keeper.busy(); ++i)
        keeper.step();
    EXPECT_FALSE(keeper.busy());
}

class PrunedHistory : public testing::TestWithParam<PruneCase> {};

}  // namespace

TEST_P(PrunedHistory, UptimeFiguresEqualThoseOfTheWholeHistory)
{
    const PruneCase& c = GetParam();
    const std::int64_t now = 20000 * kDay + c.timeOfDay;
    const std::int64_t since = now - c.window;
    const std::int64_t earlier = now - 2 * kHour;  // a tally kept from before the pruning
    TempDir dir;
    auto whole = std::make_shared<DatabaseManager>();
    auto pruned = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(whole->open(dir.file("whole.db")) && whole->initSchema());
    ASSERT_TRUE(pruned->open(dir.file("pruned.db")) && pruned->initSchema());
    const auto results = history(now, since);
    for (const auto& db : {whole, pruned}) {
        const auto saved = db->saveScanResults(results);
        ASSERT_EQ(std::count(saved.begin(), saved.end(), true), static_cast<long>(results.size()));
    }
    const double truth = whole->loadHostUptime("h", since);
    ASSERT_GT(truth, 50.0);
    ASSERT_LT(truth, 100.0);

    UptimeTally kept;
    kept.uptimes(*pruned, {"h"}, earlier - c.window, earlier);
    prune(pruned, c.daysKept, now);

    EXPECT_DOUBLE_EQ(pruned->loadHostUptimes({"h"}, since)[0], truth) << "figure read at once";
    UptimeTally fresh;
    EXPECT_DOUBLE_EQ(fresh.uptimes(*pruned, {"h"}, since, now)[0], truth) << "a new tally";
    EXPECT_DOUBLE_EQ(kept.uptimes(*pruned, {"h"}, since, now)[0], truth) << "a tally from before the pruning";
    EXPECT_DOUBLE_EQ(pruned->loadHostUptime("h", since), truth) << "one host at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrunedHistory,
    testing::Values(PruneCase{"Day_OneDayKept_EarlyStart", kDay, 1, 3 * kHour},
                    PruneCase{"Day_OneDayKept_LateStart", kDay, 1, 20 * kHour},
                    PruneCase{"Week_SevenDaysKept_EarlyStart", 7 * kDay, 7, 3 * kHour},
                    PruneCase{"Week_SevenDaysKept_LateStart", 7 * kDay, 7, 20 * kHour},
                    PruneCase{"Week_OneDayKept", 7 * kDay, 1, 12 * kHour},
                    PruneCase{"Week_ThreeDaysKept", 7 * kDay, 3, 5 * kHour},
                    PruneCase{"Day_ThirtyDaysKept", kDay, 30, 3 * kHour}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryKeeperPruning, OldRowsGoWhileDailyTotalsStay)
{
    const std::int64_t now = 20000 * kDay + 12 * kHour;
    TempDir dir;
    auto db = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(db->open(dir.file("t.db")) && db->initSchema());
    const auto results = history(now, now - kDay);
    db->saveScanResults(results);
    const double allTime = db->loadHostUptimes({"h"}, 0)[0];
    prune(db, 1, now);
    RawDb raw(dir.file("t.db"));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE scanned_at < " +
                         std::to_string(now - HistoryKeeper::kMinimumDays * kDay)),
              0);
    EXPECT_GT(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE scanned_at < " + std::to_string(now - 7 * kDay)),
              0)
        << "the last " << HistoryKeeper::kMinimumDays << " days stay";
    EXPECT_DOUBLE_EQ(db->loadHostUptimes({"h"}, 0)[0], allTime);
}

TEST(HistoryKeeperPruning, PathTracesGoWithTheDetailedHistory)
{
    const std::int64_t now = 20000 * kDay + 12 * kHour;
    TempDir dir;
    auto db = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(db->open(dir.file("t.db")) && db->initSchema());
    Target target;
    target.hostname = "h";
    ASSERT_TRUE(db->saveTarget(target));
    db->saveScanResults(history(now, now - kDay));
    for (const std::int64_t age : {60 * kDay, kDay}) {
        StoredTrace trace;
        trace.hostname = "h";
        trace.reason = TraceReason::Outage;
        trace.startedAt = now - age;
        ASSERT_GT(db->saveTrace(trace), 0);
    }
    prune(db, 30, now);
    RawDb raw(dir.file("t.db"));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM path_traces"), 1);
    EXPECT_EQ(raw.scalar("SELECT MIN(started_at) FROM path_traces"), now - kDay);
}
