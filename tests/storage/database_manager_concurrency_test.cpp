// Many writers on the one connection, readers in between, and a writer
// process killed in the middle of its stream of saves.
#include "storage/database_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// The daily roll-up and the latest state, recomputed from the history, must
// equal what is stored: a result is in all three tables or in none.
void expectSummariesMatchHistory(RawDb& raw)
{
    EXPECT_EQ(raw.rows("SELECT hostname, svc_name, scanned_at / 86400, COUNT(*), "
                       "SUM(status = 0), SUM(status = 1), SUM(status = 2), SUM(status = 3), "
                       "MIN(CASE WHEN status = 0 AND latency_ms >= 0 THEN latency_ms END), "
                       "MAX(CASE WHEN status = 0 AND latency_ms >= 0 THEN latency_ms END), "
                       "COALESCE(SUM(CASE WHEN status = 0 AND latency_ms >= 0 THEN latency_ms "
                       "END), 0), SUM(status = 0 AND latency_ms >= 0), "
                       "COALESCE(MAX(CASE WHEN status = 0 THEN scanned_at END), 0), "
                       "MAX(scanned_at) FROM scan_results GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"),
              raw.rows("SELECT hostname, svc_name, day, total, available, timeouts, refused, "
                       "errors, lat_min, lat_max, lat_sum, lat_count, last_available_at, "
                       "last_scanned_at FROM scan_daily ORDER BY 1, 2, 3"));
    // The latest state is the result written last (the highest history id).
    EXPECT_EQ(raw.rows("SELECT s.hostname, s.svc_name, s.scanned_at, s.status, s.details FROM "
                       "scan_results s WHERE s.id = (SELECT MAX(id) FROM scan_results m WHERE "
                       "m.hostname = s.hostname AND m.svc_name = s.svc_name) ORDER BY 1, 2"),
              raw.rows("SELECT hostname, svc_name, scanned_at, status, details FROM "
                       "latest_scan_results ORDER BY 1, 2"));}

// Result number n of a stream: four services on three hosts, several results
// a day, every status, times strictly increasing per service.
ScanResult streamResult(int n)
{
    static const char* hosts[] = {"alpha", "beta", "gamma"};
    static const char* services[] = {"Ping", "SSH", "Web", "DNS"};
    const ProbeStatus status = static_cast<ProbeStatus>(n % 7 < 4 ? 0 : n % 4);
    return makeResult(hosts[n % 3], services[(n / 3) % 4], status, n % 5 == 0 ? -1 : n % 97,
                      1700000000 + static_cast<std::int64_t>(n) * 3607, "#" + std::to_string(n));
}

}  // namespace

TEST(DatabaseConcurrency, WritersAndReadersShareTheConnection)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    auto db = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(db->open(path));
    ASSERT_TRUE(db->initSchema());
    ASSERT_TRUE(db->seedDefaultServices());
    LogCapture log;

    constexpr int kWriters = 8;
    constexpr int kPerWriter = 40;
    std::atomic<int> failedSaves{0};
    std::atomic<int> writersLeft{kWriters};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                if (!db->saveScanResult(streamResult(w * kPerWriter + i)))
                    ++failedSaves;
            --writersLeft;
        });
    // The window's own writes and reads go on meanwhile.
    std::thread editor([&] {
        for (int i = 0; writersLeft > 0; ++i) {
            Target target;
            target.hostname = "edited" + std::to_string(i % 5);
            target.services = {Service("Ping", Protocol::ICMP, 0), Service("SSH", Protocol::TCP, 22)};
            if (!db->saveTarget(target))
                ++failedSaves;
            db->loadTargets();
        }
    });

    std::map<std::string, std::int32_t> lastTotals;
    int reads = 0;
    bool totalsNeverShrank = true;
    while (writersLeft > 0) {
        for (const auto& latest : db->loadLatestScanResults()) {
            const auto all = db->loadServiceStats(latest.hostname, latest.svc_name, 0);
            auto& last = lastTotals[latest.hostname + "/" + latest.svc_name];
            totalsNeverShrank = totalsNeverShrank && all.total >= last;
            last = all.total;
            db->loadServiceStats(latest.hostname, latest.svc_name, 1700000000);
            db->loadRecentScanResults(latest.hostname, latest.svc_name, 60);
            db->loadHostUptime(latest.hostname, 1700000000);
            db->loadHostUptime(latest.hostname, 0);
            ++reads;
        }
    }
    for (auto& t : threads)
        t.join();
    editor.join();

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(log.count("[ERROR]"), 0) << testing::PrintToString(log.lines());
    EXPECT_TRUE(totalsNeverShrank);
    EXPECT_GT(reads, 0);
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), kWriters * kPerWriter);
    EXPECT_EQ(raw.scalar("SELECT SUM(total) FROM scan_daily"), kWriters * kPerWriter);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM targets"), 5);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM target_services"), 10);
    expectSummariesMatchHistory(raw);
}

// Two connections on one file, as the window and tellurivane-check --db have:
// each waits for the other's write lock instead of failing with "database
// is locked".
TEST(DatabaseConcurrency, TwoConnectionsOnOneFileKeepEverySave)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    DatabaseManager window;
    DatabaseManager checker;
    ASSERT_TRUE(window.open(path));
    ASSERT_TRUE(window.initSchema());
    ASSERT_TRUE(checker.open(path));
    LogCapture log;
    constexpr int kPerConnection = 100;
    std::atomic<int> failed{0};
    std::thread other([&] {
        for (int i = 0; i < kPerConnection; ++i)
            failed += !checker.saveScanResult(streamResult(2 * i + 1));
    });
    for (int i = 0; i < kPerConnection; ++i)
        failed += !window.saveScanResult(streamResult(2 * i));
    other.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(log.count("[ERROR]"), 0) << testing::PrintToString(log.lines());
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 2 * kPerConnection);
}

// Saves one by one from four workers, or in batches from one writer: a result
// whose save has returned (announced to the parent through a pipe) must be
// there after the kill, whole; the rest whole or absent.
class DatabaseCrash : public testing::TestWithParam<int> {};

TEST_P(DatabaseCrash, KilledWriterLeavesEveryResultWholeOrAbsent)
{
    const int batchSize = GetParam();
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.initSchema());
    }
    int next = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(progress[0]);
            DatabaseManager db;
            if (!db.open(path))
                _exit(2);
            const auto announce = [&](int n) {
                if (write(progress[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n))
                    _exit(3);
            };
            std::atomic<int> counter{next};
            std::vector<std::thread> workers;
            for (int w = 0; w < (batchSize == 0 ? 4 : 1); ++w)
                workers.emplace_back([&] {
                    for (;;) {
                        if (batchSize == 0) {
                            const int n = counter++;
                            if (db.saveScanResult(streamResult(n)))
                                announce(n);
                            continue;
                        }
                        std::vector<ScanResult> batch;
                        const int first = counter.fetch_add(batchSize);
                        for (int n = first; n < first + batchSize; ++n)
                            batch.push_back(streamResult(n));
                        const std::vector<bool> saved = db.saveScanResults(batch);
                        for (int i = 0; i < batchSize; ++i)
                            if (saved[static_cast<std::size_t>(i)])
                                announce(first + i);
                    }
                });
            for (auto& w : workers)
                w.join();
            _exit(0);
        }
        close(progress[1]);
        // Let a few dozen saves through, then kill at an arbitrary moment.
        std::vector<int> announced;
        while (announced.size() < static_cast<std::size_t>(20 + round * 7 + batchSize * 2)) {
            int n = 0;
            ASSERT_EQ(read(progress[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
            announced.push_back(n);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * round + 300));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // What the child announced before it died counts as well.
        for (int n; read(progress[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);)
            announced.push_back(n);
        close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        {
            LogCapture log;
            DatabaseManager db;
            ASSERT_TRUE(db.open(path));
            ASSERT_TRUE(db.initSchema());
            EXPECT_EQ(log.count("[ERROR]"), 0) << testing::PrintToString(log.lines());
            EXPECT_FALSE(log.has("[INFO]", "Backfilling"));
        }
        RawDb raw(path);
        EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        expectSummariesMatchHistory(raw);
        for (const int n : announced)
            EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE details = '#" + std::to_string(n) + "'"), 1)
                << "announced result " << n << " is missing";
        // Go on after the highest number stored, so no two results share a time.
        next = static_cast<int>(raw.scalar(
                   "SELECT MAX(CAST(substr(details, 2) AS INTEGER)) FROM scan_results")) + 1 + batchSize;
    }
}

INSTANTIATE_TEST_SUITE_P(SavesAndBatches, DatabaseCrash, testing::Values(0, 50),
                         [](const auto& info) { return info.param == 0 ? std::string("OneByOne") : "Batches"; });
