// Keeping the history bounded: pruning steps delete only detailed rows older
// than the cutoff, never the summaries the window's figures come from, and
// the file gives the space back.
#include "storage/database_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// A day in seconds; kNow sits on a whole day, so a cutoff such as kNow - 30 * kDay falls exactly
// on a generated result time and on a day boundary.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNow = 20000 * kDay;

// Gives the size in bytes of the file at path alone, or -1 when stat fails, which is why the tests
// checkpoint before measuring it.
std::int64_t fileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Results of three services, one every `step` seconds from `from` to `to`.
std::vector<ScanResult> history(std::int64_t from, std::int64_t to, std::int64_t step)
{
    // Three results for each time step, so 40 days hourly gives 40 * 24 * 3 = 2880 results; every
    // fifth step is a timeout and latency cycles through 0 to 39.
    std::vector<ScanResult> out;
    int n = 0;
    for (std::int64_t at = from; at < to; at += step, ++n)
        for (const char* svc : {"ping", "ssh", "web"})
            out.push_back(makeResult("host", svc, n % 5 == 0 ? ProbeStatus::Timeout : ProbeStatus::Available,
                                     n % 40, at, std::string(40, 'd')));
    return out;
}

void save(DatabaseManager& db, const std::vector<ScanResult>& results)
{
    // Saves in batches of at most 500 and requires every result back as saved, e.g. 2880 results
    // go in five full batches and one of 380.
    for (std::size_t i = 0; i < results.size(); i += 500) {
        const std::vector<ScanResult> part(results.begin() + static_cast<std::ptrdiff_t>(i),
                                           results.begin() + static_cast<std::ptrdiff_t>(std::min(i + 500, results.size())));
        ASSERT_EQ(db.saveScanResults(part), std::vector<bool>(part.size(), true));
    }
}

// Runs steps of the given span from the oldest row until none is older than cutoff.
std::int64_t pruneAll(DatabaseManager& db, std::int64_t cutoff, std::int64_t span, int* steps = nullptr)
{
    std::int64_t deleted = 0;
    int count = 0;
    // On an empty or closed database this is -1, so the loop never runs and the step count stays
    // 0.
    std::int64_t from = db.oldestHistoryId();
    for (bool more = from >= 0; more; ++count) {
        // Each step starts from the id the previous one reported, and the run stops at the first
        // failed step or when a step says there is no more.
        const HistoryPruneStep step = db.pruneHistoryStep(from, span, cutoff);
        EXPECT_TRUE(step.ok);
        EXPECT_LE(step.deleted, span);
        deleted += step.deleted;
        from = step.nextId;
        more = step.ok && step.more;
    }
    if (steps)
        *steps = count;
    return deleted;
}

// Each test gets a fresh file with the schema in place.
class HistoryPruning : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("t.db");
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.initSchema());
    }

    TempDir dir;
    std::string path;
    DatabaseManager db;
};

}  // namespace

TEST_F(HistoryPruning, OnlyDetailedRowsOlderThanTheCutoffGo)
{
    // Hourly results over 40 days with a cutoff 30 days back, so the 10 oldest days hold 10 * 24 *
    // 3 = 720 rows to delete.
    save(db, history(kNow - 40 * kDay, kNow, 3600));
    const std::int64_t cutoff = kNow - 30 * kDay;
    RawDb raw(path);
    const long long keep = raw.scalar("SELECT COUNT(*) FROM scan_results WHERE scanned_at >= " + std::to_string(cutoff));
    const auto latest = raw.rows("SELECT * FROM latest_scan_results ORDER BY svc_name");
    const auto daily = raw.rows("SELECT * FROM scan_daily ORDER BY svc_name, day");
    // Figures taken before pruning, to show afterwards that they come from the summaries and not
    // from the deleted rows.
    const ServiceStats allTime = db.loadServiceStats("host", "ssh", 0);
    const double uptime = db.loadHostUptime("host", 0);

    int steps = 0;
    const std::int64_t deleted = pruneAll(db, cutoff, 50, &steps);

    EXPECT_EQ(deleted, 10 * 24 * 3);
    // With at most 50 deletions per step, 720 rows need at least 720 / 50 = 14 steps.
    EXPECT_GE(steps, 10 * 24 * 3 / 50) << "each step takes at most its span";
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), keep);
    // A result stamped exactly at the cutoff stays, so only strictly older rows are deleted.
    EXPECT_EQ(raw.scalar("SELECT MIN(scanned_at) FROM scan_results"), cutoff);
    EXPECT_EQ(raw.rows("SELECT * FROM latest_scan_results ORDER BY svc_name"), latest);
    EXPECT_EQ(raw.rows("SELECT * FROM scan_daily ORDER BY svc_name, day"), daily);
    const ServiceStats after = db.loadServiceStats("host", "ssh", 0);
    EXPECT_EQ(after.total, allTime.total);
    EXPECT_EQ(after.latAvg, allTime.latAvg);
    EXPECT_EQ(after.lastScannedAt, allTime.lastScannedAt);
    EXPECT_DOUBLE_EQ(db.loadHostUptime("host", 0), uptime);
    // The 30 days kept still hold far more than the 60 most recent ssh results.
    EXPECT_EQ(db.loadRecentScanResults("host", "ssh", 60).size(), 60u);

    EXPECT_EQ(pruneAll(db, cutoff, 50), 0) << "a second run finds nothing more";
}

// A row dated before its neighbours (the wall clock was stepped back) does
// not stop a run, and does not make it walk the whole table either.
TEST_F(HistoryPruning, StepsWalkPastRowsOutOfOrder)
{
    // Five old days (360 rows) and two recent days (144 rows), with one recent row dated 39 days
    // back, so 361 rows are older than the cutoff and 143 remain.
    std::vector<ScanResult> rows = history(kNow - 40 * kDay, kNow - 35 * kDay, 3600);
    auto newer = history(kNow - 2 * kDay, kNow, 3600);
    newer[10].scanned_at = kNow - 39 * kDay;  // among new rows, but old
    rows.insert(rows.end(), newer.begin(), newer.end());
    save(db, rows);

    // The first step of 100 is filled entirely from the 360 old rows at the start of the table.
    const HistoryPruneStep first = db.pruneHistoryStep(db.oldestHistoryId(), 100, kNow - 30 * kDay);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.deleted, 100);
    EXPECT_TRUE(first.more);
    pruneAll(db, kNow - 30 * kDay, 100);
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE scanned_at < " + std::to_string(kNow - 30 * kDay)),
              0);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), static_cast<long long>(newer.size() - 1));
}

TEST_F(HistoryPruning, EmptyOrClosedDatabaseHasNothingToPrune)
{
    EXPECT_EQ(db.oldestHistoryId(), -1);
    db.close();
    EXPECT_EQ(db.oldestHistoryId(), -1);
    EXPECT_FALSE(db.pruneHistoryStep(1, 10, kNow).ok);
    EXPECT_FALSE(db.releaseFreePages(10));
    EXPECT_FALSE(db.enableIncrementalVacuum());
}

// A file this program creates hands pruned pages back in small steps.
TEST_F(HistoryPruning, NewFileShrinksAfterPruning)
{
    // A file this program creates itself reports incremental vacuum from the start.
    EXPECT_TRUE(db.fileSpace().incrementalVacuum);
    // One result per service every 600 s for 40 days: 5760 steps, 17280 results.
    save(db, history(kNow - 40 * kDay, kNow, 600));
    ASSERT_TRUE(db.checkpoint());
    const std::int64_t before = fileSize(path);

    // Keeping only the last 10 of 40 days frees about three quarters of the rows, hence more than
    // half the pages free.
    pruneAll(db, kNow - 10 * kDay, 2000);
    DatabaseFileSpace space = db.fileSpace();
    EXPECT_GT(space.freePages, space.pages / 2);
    // Free pages go back 64 at a time until none are left.
    while (db.fileSpace().freePages > 0)
        ASSERT_TRUE(db.releaseFreePages(64));
    ASSERT_TRUE(db.checkpoint());
    space = db.fileSpace();
    EXPECT_EQ(space.freePages, 0);
    EXPECT_LT(fileSize(path), before / 2) << before << " bytes before";
    EXPECT_EQ(fileSize(path), space.bytes());
    RawDb raw(path);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

// A file from before (no incremental vacuum) switches with one rewrite and
// keeps every row.
TEST(HistoryCompaction, OlderFileSwitchesOnceAndKeepsItsRows)
{
    TempDir dir;
    const std::string path = dir.file("old.db");
    {
        RawDb raw(path);
        // WAL mode and a table made before the program opens the file leave it without incremental
        // vacuum, which SQLite can only switch on for a non-empty file by rewriting it.
        ASSERT_TRUE(raw.exec("PRAGMA journal_mode=WAL; CREATE TABLE filler (x);"));
    }
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    EXPECT_FALSE(db.fileSpace().incrementalVacuum);
    save(db, history(kNow - 40 * kDay, kNow, 600));
    pruneAll(db, kNow - 10 * kDay, 5000);
    // Without incremental vacuum the freed pages stay free, so releasing cannot bring the free
    // count to zero.
    EXPECT_FALSE(db.releaseFreePages(64) && db.fileSpace().freePages == 0) << "nothing to release in this mode";
    ASSERT_TRUE(db.checkpoint());
    const std::int64_t before = fileSize(path);
    const long long rows = RawDb(path).scalar("SELECT COUNT(*) FROM scan_results");

    LogCapture log;
    ASSERT_TRUE(db.enableIncrementalVacuum());
    EXPECT_TRUE(log.has("[INFO]", "Database compacted in ")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(db.fileSpace().incrementalVacuum);
    EXPECT_EQ(db.fileSpace().freePages, 0);
    ASSERT_TRUE(db.checkpoint());
    EXPECT_LT(fileSize(path), before / 2);
    // The 10 days kept hold 1440 results per service, an equal third of the rows and under the
    // 5000 asked for.
    EXPECT_EQ(db.loadRecentScanResults("host", "web", 5000).size(), static_cast<std::size_t>(rows / 3));
    EXPECT_TRUE(db.saveScanResult(makeResult("host", "web", ProbeStatus::Available, 1, kNow)));
    RawDb raw(path);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}
