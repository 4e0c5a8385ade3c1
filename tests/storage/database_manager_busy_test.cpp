// Another process holds the database's write lock (a backup, a sqlite3 shell
// with an open transaction): nothing may wait the busy timeout again and
// again. A batch finds the lock once and says so; a start on such a file
// reads what it needs and writes nothing it does not have to.
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "model/service_catalogue.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<ScanResult> batchOf(int count, int from = 0)
{
    std::vector<ScanResult> out;
    for (int n = from; n < from + count; ++n)
        out.push_back(makeResult("h" + std::to_string(n % 4), "s" + std::to_string(n % 3), ProbeStatus::Refused, -1,
                                 100000 + n, "#" + std::to_string(n)));
    return out;
}

double secondsSince(Clock::time_point started)
{
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// A file with the program's schema and catalogue, and a second connection
// that holds its write lock as a sqlite3 shell with an open transaction does.
class LockedElsewhere : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("t.db");
        DatabaseManager setup;
        ASSERT_TRUE(setup.open(path));
        ASSERT_TRUE(setup.initSchema());
        ASSERT_TRUE(setup.seedDefaultServices());
    }

    void lock(const char* how = "BEGIN IMMEDIATE; INSERT INTO services (svc_name, port) VALUES ('held', 1);")
    {
        ASSERT_TRUE(holder.exec(how)) << holder.lastError();
    }
    void release() { ASSERT_TRUE(holder.exec("ROLLBACK;")) << holder.lastError(); }

    TempDir dir;
    std::string path;
    RawDb holder{dir.file("t.db")};
};

}  // namespace

// The window starts on a file whose write lock another process holds: open,
// schema and catalogue need no write there, so none of them waits for it.
TEST_F(LockedElsewhere, StartingOnTheFileDoesNotWaitForTheLock)
{
    for (const char* how : {"BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;"}) {
        SCOPED_TRACE(how);
        lock(how);
        DatabaseManager db;  // the program's own busy timeout
        const auto started = Clock::now();
        ASSERT_TRUE(db.open(path));
        EXPECT_TRUE(db.initSchema());
        EXPECT_TRUE(db.seedDefaultServices());
        EXPECT_EQ(db.loadServices().size(), defaultServiceCatalogue().size());
        EXPECT_LT(secondsSince(started), 1.0);
        EXPECT_TRUE(db.lockedElsewhere());
        release();
        EXPECT_FALSE(db.lockedElsewhere());
    }
}

// A catalogue entry is missing while the lock is held: the start still does
// not wait the busy timeout for it, says why, and adds it at the next start.
TEST_F(LockedElsewhere, AMissingCatalogueEntryWaitsForALaterStart)
{
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec("DELETE FROM services WHERE id = (SELECT MIN(id) FROM services);"));
    }
    lock();
    DatabaseManager db;
    LogCapture log;
    const auto started = Clock::now();
    ASSERT_TRUE(db.open(path));
    EXPECT_TRUE(db.initSchema());
    EXPECT_FALSE(db.seedDefaultServices());
    EXPECT_LT(secondsSince(started), 1.5);
    bool told = false;
    for (const std::string& line : log.messages())
        told = told || line.find("locked by another program") != std::string::npos;
    EXPECT_TRUE(told) << testing::PrintToString(log.messages());
    release();
    EXPECT_TRUE(db.seedDefaultServices());
    EXPECT_EQ(db.loadServices().size(), defaultServiceCatalogue().size());
}

// A refused batch is not tried again result by result: every one of those
// tries would only wait out the busy timeout once more.
TEST_F(LockedElsewhere, ABatchFindsTheLockOnceNotOncePerResult)
{
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    db.setBusyTimeout(200);
    lock();
    const auto started = Clock::now();
    EXPECT_EQ(db.saveScanResults(batchOf(10)), std::vector<bool>(10, false));
    EXPECT_LT(secondsSince(started), 0.8) << "one wait of 200 ms, not eleven";
    release();
    EXPECT_EQ(db.saveScanResults(batchOf(10)), std::vector<bool>(10, true));
}

// The writer's own way to save: it waits only as long as it is told, however
// long the connection's busy timeout, and learns that the lock was the reason
// (so it keeps the batch to save later) rather than a fault of the results.
TEST_F(LockedElsewhere, ASaveThatMustNotWaitSaysTheFileWasBusy)
{
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    db.setBusyTimeout(1200);
    lock();
    const auto started = Clock::now();
    const BatchSave refused = db.saveScanResults(batchOf(10), std::chrono::milliseconds(50));
    EXPECT_LT(secondsSince(started), 0.5);
    EXPECT_TRUE(refused.busy);
    EXPECT_EQ(refused.saved, std::vector<bool>(10, false));
    release();

    const BatchSave taken = db.saveScanResults(batchOf(10), std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.busy);
    EXPECT_EQ(taken.saved, std::vector<bool>(10, true));
    // The connection's own busy timeout is back for everything else.
    lock();
    const auto waited = Clock::now();
    EXPECT_FALSE(db.addService(Service("late", Protocol::TCP, 4444)));
    EXPECT_GT(secondsSince(waited), 1.0);
    release();
}
