// Recording through the scheduler's one writer: a result reaches the window
// only once it is stored; a result that cannot be stored is still shown but
// never counted as saved; a full disk or a read-only file neither stops the
// probing nor, once there is room again, the saving; the history is kept
// within the configured days.
#include "engine/scan_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/engine/scan_scheduler_test_support.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/small_filesystem.h"

using namespace sched_test;
using storage_test::RawDb;
using testsupport::SmallFileSystem;

namespace {

constexpr std::int64_t kT0 = 1'700'000'000;

Target makeTarget(const std::string& host, int services)
{
    Target t;
    t.hostname = host;
    for (int s = 0; s < services; ++s)
        t.services.emplace_back("svc" + std::to_string(s), Protocol::TCP, static_cast<std::uint16_t>(s + 1));
    return t;
}

// Takes the results as the window does, when told they are ready, and keeps them.
class TakingSink : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        const std::unique_ptr<wxEvent> owned(event);
        if (owned->GetEventType() != EVT_SCAN_RESULTS_READY || !scheduler)
            return;
        std::vector<ScanResult> batch = scheduler->takeResults();
        if (onBatch)
            onBatch(batch);
        std::lock_guard lock(mutex_);
        taken_.insert(taken_.end(), batch.begin(), batch.end());
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return taken_.size();
    }
    std::vector<ScanResult> taken()
    {
        std::lock_guard lock(mutex_);
        return taken_;
    }

    ScanScheduler* scheduler = nullptr;
    std::function<void(const std::vector<ScanResult>&)> onBatch;

private:
    std::mutex mutex_;
    std::vector<ScanResult> taken_;
};

class SchedulerRecording : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tv_sched_rec_XXXXXX";
        dir_ = mkdtemp(pattern);
        settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir_ + "/tellurivane.conf"));
    }
    void TearDown() override
    {
        stopAsking();
        if (scheduler)
            scheduler->stop();
        scheduler.reset();
        if (database)
            database->close();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        EXPECT_FALSE(sensor->overlapSeen()) << "two probes ran on one host at once";
    }

    bool openDatabase(const std::string& path)
    {
        database = std::make_shared<DatabaseManager>();
        return database->open(path) && database->initSchema();
    }

    ScanScheduler& make()
    {
        scheduler = std::make_unique<ScanScheduler>(settings, targets, database, &sink, sensor);
        scheduler->setMaxProbesInFlight(GetParam());
        scheduler->setWallClock(clock.function());
        scheduler->setWakeInterval(std::chrono::milliseconds(5));
        sink.scheduler = scheduler.get();
        return *scheduler;
    }

    /// Every target due again and again: a stream of passes, each a second later.
    void keepAsking()
    {
        clock.tickOnEveryRead();
        asker_ = std::thread([this] {
            while (!stopAsking_) {
                scheduler->requestScanNow();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stopAsking()
    {
        stopAsking_ = true;
        if (asker_.joinable())
            asker_.join();
    }

    std::string dir_;
    std::shared_ptr<AppConfig> settings;
    std::shared_ptr<TargetStore> targets = std::make_shared<TargetStore>();
    std::shared_ptr<DatabaseManager> database;
    std::shared_ptr<FakeSensor> sensor = std::make_shared<FakeSensor>();
    TakingSink sink;
    FakeClock clock{kT0};
    std::unique_ptr<ScanScheduler> scheduler;
    std::thread asker_;
    std::atomic<bool> stopAsking_{false};
};

std::int64_t storedCount(RawDb& raw, const ScanResult& r)
{
    return raw.scalar("SELECT COUNT(*) FROM scan_results WHERE hostname = '" + r.hostname + "' AND svc_name = '" +
                      r.svc_name + "' AND scanned_at = " + std::to_string(r.scanned_at));
}

}  // namespace

// Each batch the window takes is already in the database, seen from another
// connection: a crash can no longer take back what the person has seen.
TEST_P(SchedulerRecording, ResultsReachTheWindowOnlyOnceStored)
{
    const std::string path = dir_ + "/t.db";
    ASSERT_TRUE(openDatabase(path));
    for (int h = 0; h < 20; ++h)
        targets->addTarget(makeTarget("host" + std::to_string(h), 3));
    RawDb raw(path);
    std::atomic<int> missing{0};
    sink.onBatch = [&](const std::vector<ScanResult>& batch) {
        for (const ScanResult& r : batch)
            missing += storedCount(raw, r) != 1;
    };
    make();
    keepAsking();
    scheduler->start();
    ASSERT_TRUE(eventually([&] { return sink.count() >= 600; }));
    stopAsking();
    scheduler->stop();
    EXPECT_EQ(missing, 0);
    const auto counts = scheduler->saveCounts();
    EXPECT_EQ(counts.notSaved, 0u);
    EXPECT_EQ(counts.saved, sink.count());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), static_cast<long long>(sink.count()));
    EXPECT_EQ(raw.scalar("SELECT SUM(total) FROM scan_daily"), static_cast<long long>(sink.count()));
}

// A probe's microseconds travel with its result to the window and into
// every table, beside the whole milliseconds.
TEST_P(SchedulerRecording, MicrosecondsReachTheWindowAndEveryTable)
{
    const std::string path = dir_ + "/t.db";
    ASSERT_TRUE(openDatabase(path));
    targets->addTarget(makeTarget("lan", 1));
    SensorResult answer{ProbeStatus::Available, 0};
    answer.latencyUs = 214;
    sensor->setOutcome("lan", 1, answer);
    make().start();
    ASSERT_TRUE(eventually([&] { return sink.count() >= 1; }));
    scheduler->stop();
    const ScanResult shown = sink.taken().front();
    EXPECT_EQ(shown.latency_ms, 0);
    EXPECT_EQ(shown.latency_us, 214);
    RawDb raw(path);
    EXPECT_EQ(raw.text("SELECT latency_ms || '/' || latency_us FROM scan_results"), "0/214");
    EXPECT_EQ(raw.text("SELECT latency_ms || '/' || latency_us FROM latest_scan_results"), "0/214");
    EXPECT_EQ(raw.text("SELECT lat_sum || '/' || lat_sum_us || '/' || lat_min_us || '/' || lat_max_us FROM "
                       "scan_daily"),
              "0/214/214/214");
}

// One host's results cannot be stored: they are logged and still shown,
// never counted as saved, and the other results of the same batches are.
TEST_P(SchedulerRecording, AResultThatCannotBeStoredIsStillShownButNotCountedAsSaved)
{
    const std::string path = dir_ + "/t.db";
    ASSERT_TRUE(openDatabase(path));
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec("CREATE TRIGGER t BEFORE INSERT ON scan_results WHEN NEW.hostname = 'bad' "
                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
    }
    targets->addTarget(makeTarget("bad", 2));
    for (int h = 0; h < 10; ++h)
        targets->addTarget(makeTarget("good" + std::to_string(h), 2));
    LogLines log;
    make().start();
    ASSERT_TRUE(eventually([&] { return sink.count() == 22; }));
    scheduler->stop();

    EXPECT_TRUE(log.contains("Save scan result (history insert) failed: disk says no"));
    std::size_t bad = 0;
    for (const auto& r : sink.taken())
        bad += r.hostname == "bad";
    EXPECT_EQ(bad, 2u) << "shown although not stored";
    const auto counts = scheduler->saveCounts();
    EXPECT_EQ(counts.saved, 20u);
    EXPECT_EQ(counts.notSaved, 2u);
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 20);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM latest_scan_results WHERE hostname = 'bad'"), 0);
}

// The disk fills up in the middle of a stream of batches: the failures are
// logged, nothing is counted as saved that is not stored, probing and
// showing go on, and saving resumes by itself once there is room.
TEST_P(SchedulerRecording, AFullDiskNeitherStopsProbingNorSavingOnceThereIsRoom)
{
    const std::string why = SmallFileSystem::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    // Room for the file and a full write-ahead log (about 4 MB before its
    // first checkpoint) once the filler has gone.
    SmallFileSystem disk(8 * 1024 * 1024);
    ASSERT_TRUE(openDatabase(disk.file("t.db")));
    for (int h = 0; h < 20; ++h)
        targets->addTarget(makeTarget("host" + std::to_string(h), 3));
    LogLines log;
    make();
    keepAsking();
    scheduler->start();
    ASSERT_TRUE(eventually([&] { return scheduler->saveCounts().saved >= 300; }));

    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(eventually([&] { return scheduler->saveCounts().notSaved >= 300; }));
    const std::size_t shownWhileFull = sink.count();
    const std::size_t probedWhileFull = sensor->finished();
    ASSERT_TRUE(eventually([&] { return sink.count() >= shownWhileFull + 300; })) << "results still reach the window";
    ASSERT_TRUE(eventually([&] { return sensor->finished() >= probedWhileFull + 300; })) << "probing goes on";
    EXPECT_TRUE(log.contains("database or disk is full"));

    disk.makeRoom();
    const std::uint64_t savedBefore = scheduler->saveCounts().saved;
    ASSERT_TRUE(eventually([&] { return scheduler->saveCounts().saved >= savedBefore + 300; }))
        << "saving resumes; last lines: " << [&] {
               const auto all = log.messages();
               std::string tail;
               for (std::size_t i = all.size() > 6 ? all.size() - 6 : 0; i < all.size(); ++i)
                   tail += all[i] + "\n";
               return tail;
           }();
    stopAsking();
    scheduler->stop();

    const auto counts = scheduler->saveCounts();
    EXPECT_EQ(counts.saved + counts.notSaved, sink.count() + scheduler->takeResults().size());
    database->close();
    RawDb raw(disk.file("t.db"));
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), static_cast<long long>(counts.saved))
        << "exactly what was counted as saved is stored";
    EXPECT_EQ(raw.scalar("SELECT SUM(total) FROM scan_daily"), static_cast<long long>(counts.saved));
}

// A database file that cannot be written: every result is shown, none is
// counted as saved, and the probing goes on.
TEST_P(SchedulerRecording, AReadOnlyDatabaseStoresNothingAndHidesNothing)
{
    const std::string path = dir_ + "/t.db";
    ASSERT_TRUE(openDatabase(path));
    database->close();
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // root writes through file modes: the read-only open is asked for as well.
    database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open("file:" + path + "?mode=ro"));
    for (int h = 0; h < 10; ++h)
        targets->addTarget(makeTarget("host" + std::to_string(h), 3));
    LogLines log;
    make();
    keepAsking();
    scheduler->start();
    ASSERT_TRUE(eventually([&] { return sink.count() >= 120; }));
    stopAsking();
    scheduler->stop();

    const auto counts = scheduler->saveCounts();
    EXPECT_EQ(counts.saved, 0u);
    EXPECT_EQ(counts.notSaved, sink.count() + scheduler->takeResults().size());
    EXPECT_TRUE(log.contains("readonly database")) << testing::PrintToString(log.lines());
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 0);
}

// Detailed results older than the days kept go, in steps, while the
// scheduler runs; the latest state and the daily roll-up stay as they were.
TEST_P(SchedulerRecording, HistoryIsKeptWithinTheConfiguredDays)
{
    const std::string path = dir_ + "/t.db";
    ASSERT_TRUE(openDatabase(path));
    std::vector<ScanResult> old;
    for (int day = 40; day >= 1; --day)
        for (int n = 0; n < 50; ++n)
            old.push_back(storage_test::makeResult("archive", "svc" + std::to_string(n % 5), ProbeStatus::Available,
                                                   n, kT0 - day * 86400 + n, "old"));
    ASSERT_EQ(database->saveScanResults(old), std::vector<bool>(old.size(), true));
    RawDb raw(path);
    const auto latest = raw.rows("SELECT * FROM latest_scan_results ORDER BY 1, 2");
    const auto daily = raw.rows("SELECT * FROM scan_daily ORDER BY 1, 2, 3");
    ASSERT_TRUE(settings->setHistoryDays(10));

    targets->addTarget(makeTarget("live", 2));
    HistoryKeeper::Limits limits;
    limits.firstRunAfter = std::chrono::milliseconds(0);
    limits.pause = std::chrono::milliseconds(0);
    limits.stepBudget = std::chrono::milliseconds(1);  // many small steps
    make().setHistoryLimits(limits);
    LogLines log;
    scheduler->start();
    const std::string cutoff = std::to_string(kT0 - 10 * 86400);
    ASSERT_TRUE(eventually([&] {
        return raw.scalar("SELECT COUNT(*) FROM scan_results WHERE hostname = 'archive' AND scanned_at < " + cutoff) ==
               0;
    }));
    scheduler->stop();
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results WHERE hostname = 'archive'"), 10 * 50);
    EXPECT_EQ(raw.rows("SELECT * FROM latest_scan_results WHERE hostname = 'archive' ORDER BY 1, 2"), latest);
    EXPECT_EQ(raw.rows("SELECT * FROM scan_daily WHERE hostname = 'archive' ORDER BY 1, 2, 3"), daily);
    EXPECT_TRUE(log.contains("History: 1500 results older than 10 days deleted")) << testing::PrintToString(log.lines());
}

INSTANTIATE_TEST_SUITE_P(Pools, SchedulerRecording, ::testing::Values(std::size_t{4}, std::size_t{256}),
                         [](const auto& info) { return info.param == 4 ? "SmallPool" : "LargePool"; });
