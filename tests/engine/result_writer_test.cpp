// The result writer while the file's write lock is out of its reach: held by
// another process (a backup, a sqlite3 shell with an open transaction) or by
// the one-time compaction of an older file. Results reach the consumer at
// once, marked not saved; they are saved in their order once the lock is
// free; what is kept meanwhile is bounded.
#include "engine/result_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/database_manager.h"
#include "tests/engine/scan_scheduler_test_support.h"
#include "tests/storage/storage_test_support.h"

using sched_test::eventually;
using storage_test::LogCapture;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

ScanResult numbered(int n)
{
    return storage_test::makeResult("h" + std::to_string(n % 4), "s" + std::to_string(n % 3), ProbeStatus::Refused,
                                    -1, 1'700'000'000 + n, "#" + std::to_string(n));
}

// What reached the consumer, with when each result was submitted and taken.
class Consumer {
public:
    void submitted(int n)
    {
        std::lock_guard lock(mutex_);
        submittedAt_[n] = Clock::now();
    }
    void take(std::vector<ScanResult>& batch, const std::vector<bool>& saved)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const int n = std::stoi(batch[i].details.substr(1));
            const auto waited = Clock::now() - submittedAt_[n];
            longestWait_ = std::max(longestWait_, std::chrono::duration_cast<milliseconds>(waited));
            ++count_;
            notSaved_ += saved[i] ? 0 : 1;
        }
    }
    int count()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    int notSaved()
    {
        std::lock_guard lock(mutex_);
        return notSaved_;
    }
    milliseconds longestWait()
    {
        std::lock_guard lock(mutex_);
        return longestWait_;
    }

private:
    std::mutex mutex_;
    std::map<int, Clock::time_point> submittedAt_;
    int count_ = 0;
    int notSaved_ = 0;
    milliseconds longestWait_{0};
};

class WriterLockedOut : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("t.db");
        database = std::make_shared<DatabaseManager>();  // the program's own busy timeout
        ASSERT_TRUE(database->open(path));
        ASSERT_TRUE(database->initSchema());
        holder = std::make_unique<RawDb>(path);
    }
    void TearDown() override
    {
        holder->exec("ROLLBACK;");
        if (writer)
            writer->stop();
    }

    void makeWriter(std::unique_ptr<HistoryKeeper> keeper = nullptr)
    {
        writer = std::make_unique<ResultWriter>(
            database, [this](std::vector<ScanResult>& batch, const std::vector<bool>& saved) { consumer.take(batch, saved); },
            std::move(keeper));
    }
    void submit(int from, int count)
    {
        for (int n = from; n < from + count; ++n) {
            consumer.submitted(n);
            writer->submit(numbered(n));
        }
    }
    void lock() { ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE;")) << holder->lastError(); }
    void release() { ASSERT_TRUE(holder->exec("ROLLBACK;")) << holder->lastError(); }

    /// The details of the stored history, in the order it was written.
    std::vector<std::string> history()
    {
        RawDb raw(path);
        std::vector<std::string> out;
        for (const auto& row : raw.rows("SELECT details FROM scan_results ORDER BY id"))
            out.push_back(row[0]);
        return out;
    }
    static std::vector<std::string> numbers(int from, int to)
    {
        std::vector<std::string> out;
        for (int n = from; n < to; ++n)
            out.push_back("#" + std::to_string(n));
        return out;
    }

    TempDir dir;
    std::string path;
    std::shared_ptr<DatabaseManager> database;
    std::unique_ptr<RawDb> holder;  ///< another program's connection
    Consumer consumer;
    std::unique_ptr<ResultWriter> writer;
};

}  // namespace

// Ten refused probes in three bursts while another connection holds the lock:
// each reaches the consumer at once, marked not saved; once the lock is gone
// all of them, and those that came after, are stored in the order they came.
TEST_F(WriterLockedOut, ResultsReachTheConsumerAtOnceAndAreSavedWhenTheLockIsGone)
{
    lock();
    makeWriter();
    submit(0, 4);
    std::this_thread::sleep_for(milliseconds(100));
    submit(4, 3);
    std::this_thread::sleep_for(milliseconds(100));
    submit(7, 3);
    const bool prompt = eventually([&] { return consumer.count() == 10; }, milliseconds(1500));
    release();
    ASSERT_TRUE(prompt) << "results are held back while the database is locked";
    EXPECT_LT(consumer.longestWait(), milliseconds(700));
    EXPECT_EQ(consumer.notSaved(), 10);
    EXPECT_EQ(writer->counts().waiting, 10u);

    submit(10, 3);
    ASSERT_TRUE(eventually([&] { return writer->counts().saved == 13; }, milliseconds(5000)))
        << "saved: " << writer->counts().saved;
    EXPECT_EQ(history(), numbers(0, 13)) << "the held results first, in their order";
    const ResultWriter::Counts counts = writer->counts();
    EXPECT_EQ(counts.waiting, 0u);
    EXPECT_EQ(counts.notSaved, 0u);
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT SUM(total) FROM scan_daily"), 13);
    // The latest state is the result that came last for each service.
    EXPECT_EQ(raw.text("SELECT details FROM latest_scan_results WHERE hostname = 'h0' AND svc_name = 's0'"), "#12");
}

// A lock held for long: the results kept for saving are bounded; the oldest
// give way, counted and logged as not saved, and the newest are stored.
TEST_F(WriterLockedOut, WhatIsKeptForLaterIsBounded)
{
    lock();
    makeWriter();
    writer->setWaitingLimit(50);
    LogCapture log;
    submit(0, 120);
    const bool prompt = eventually([&] { return consumer.count() == 120; }, milliseconds(3000));
    release();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(eventually([&] { return writer->counts().waiting == 0; }, milliseconds(5000)));
    EXPECT_EQ(history(), numbers(70, 120));
    EXPECT_EQ(writer->counts().saved, 50u);
    EXPECT_EQ(writer->counts().notSaved, 70u);
    bool told = false;
    for (const std::string& line : log.messages())
        told = told || line.find("70 results") != std::string::npos;
    EXPECT_TRUE(told) << testing::PrintToString(log.messages());
}

// The one-time rewrite of a file made before incremental vacuum, slowed here
// by a lock that another connection holds when it begins: results go on
// reaching the consumer meanwhile, and are saved once it is done.
TEST_F(WriterLockedOut, ResultsKeepComingWhileTheDatabaseIsCompacted)
{
    // An older file: no incremental vacuum, and most of it free.
    database->close();
    holder.reset();
    ASSERT_EQ(std::remove(path.c_str()), 0);
    {
        RawDb old(path);
        ASSERT_TRUE(old.exec("PRAGMA auto_vacuum=NONE; PRAGMA journal_mode=WAL; CREATE TABLE filler (b BLOB);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                             "INSERT INTO filler SELECT zeroblob(4000) FROM n;"));
    }
    ASSERT_TRUE(database->open(path));
    ASSERT_TRUE(database->initSchema());
    {
        RawDb old(path);
        ASSERT_TRUE(old.exec("DROP TABLE filler;"));
        ASSERT_EQ(old.scalar("PRAGMA auto_vacuum"), 0);
    }
    holder = std::make_unique<RawDb>(path);
    HistoryKeeper::Limits limits;
    limits.firstRunAfter = milliseconds(0);
    limits.compactBytes = 1024 * 1024;
    limits.compactShare = 0.10;
    auto keeper = std::make_unique<HistoryKeeper>(
        database, [] { return 0; }, [] { return std::int64_t{1'700'000'000}; }, [] { return true; }, limits);

    LogCapture log;
    lock();
    makeWriter(std::move(keeper));
    std::this_thread::sleep_for(milliseconds(200));  // the compaction has begun and waits for the lock
    for (int n = 0; n < 20; ++n) {
        submit(n, 1);
        std::this_thread::sleep_for(milliseconds(50));
    }
    const bool prompt = eventually([&] { return consumer.count() == 20; }, milliseconds(1000));
    release();
    ASSERT_TRUE(prompt) << "results are held back while the database is compacted";
    EXPECT_LT(consumer.longestWait(), milliseconds(700));

    ASSERT_TRUE(eventually([&] { return writer->counts().saved == 20; }, milliseconds(10000)));
    EXPECT_EQ(history(), numbers(0, 20));
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("PRAGMA auto_vacuum"), 2) << testing::PrintToString(log.messages());
}
