// Results recorded in batches: one transaction for many results, and when it
// fails, each result again on its own, so that one bad result or a full disk
// never costs the others and nothing is reported saved that is not stored.
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"
#include "tests/support/small_filesystem.h"

using namespace storage_test;
using testsupport::SmallFileSystem;

namespace {

ScanResult numbered(int n, const std::string& details = {})
{
    return makeResult("h" + std::to_string(n % 7), "s" + std::to_string(n % 3), ProbeStatus::Available, n % 50,
                      100000 + n, details.empty() ? "#" + std::to_string(n) : details);
}

std::vector<ScanResult> numberedBatch(int from, int count)
{
    std::vector<ScanResult> out;
    for (int n = from; n < from + count; ++n)
        out.push_back(numbered(n));
    return out;
}

class BatchRecording : public testing::Test {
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

TEST_F(BatchRecording, OneBadResultKeepsItsNeighbours)
{
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec("CREATE TRIGGER t BEFORE INSERT ON scan_results WHEN NEW.details = 'bad' "
                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
    }
    std::vector<ScanResult> batch = numberedBatch(0, 5);
    batch[2].details = "bad";
    LogCapture log;
    EXPECT_EQ(db.saveScanResults(batch), (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Save of 5 scan results (history insert) failed: disk says no; "
                                        "saving each on its own",
                                        "Save scan result (history insert) failed: disk says no"}));
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 4);
    EXPECT_EQ(raw.scalar("SELECT SUM(total) FROM scan_daily"), 4);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE details = 'bad'"), 0);
    // No transaction was left open on the shared connection.
    EXPECT_TRUE(db.saveScanResult(numbered(9)));
}

// Every retry failing the same way is told once per batch, not once per result.
TEST_F(BatchRecording, ManyFailuresAreCountedNotListed)
{
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec("CREATE TRIGGER t BEFORE INSERT ON scan_results "
                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
    }
    LogCapture log;
    EXPECT_EQ(db.saveScanResults(numberedBatch(0, 10)), std::vector<bool>(10, false));
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 5u) << testing::PrintToString(messages);
    EXPECT_EQ(messages[1], "Save scan result (history insert) failed: disk says no");
    EXPECT_EQ(messages[4], "Save scan results: 10 of 10 results could not be saved");
}

TEST_F(BatchRecording, ClosedDatabaseSavesNothingAndSaysNothing)
{
    db.close();
    LogCapture log;
    EXPECT_EQ(db.saveScanResults(numberedBatch(0, 3)), std::vector<bool>(3, false));
    EXPECT_TRUE(db.saveScanResults({}).empty());
    EXPECT_TRUE(log.lines().empty());
}

// A real full disk: the batch and every retry fail with SQLite's message,
// nothing of it is stored or reported saved, and once there is room again
// the next batch is saved whole.
TEST(BatchOnAFullDisk, FailsWholeAndSavingResumesWhenThereIsRoom)
{
    const std::string why = SmallFileSystem::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    SmallFileSystem disk(1024 * 1024);
    const std::string path = disk.file("t.db");
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    ASSERT_EQ(db.saveScanResults(numberedBatch(0, 50)), std::vector<bool>(50, true));

    ASSERT_TRUE(disk.fill());
    {
        LogCapture log;
        int lost = 0;
        for (int round = 0; round < 20 && lost == 0; ++round)
            for (const bool saved : db.saveScanResults(numberedBatch(1000 + round * 400, 400)))
                lost += !saved;
        EXPECT_GT(lost, 0) << "the disk never filled";
        EXPECT_TRUE(log.contains("database or disk is full")) << testing::PrintToString(log.lines());
    }
    disk.makeRoom();
    EXPECT_EQ(db.saveScanResults(numberedBatch(20000, 50)), std::vector<bool>(50, true));
    db.close();

    RawDb raw(path);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE scanned_at >= 120000"), 50);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), raw.scalar("SELECT SUM(total) FROM scan_daily"));
}
