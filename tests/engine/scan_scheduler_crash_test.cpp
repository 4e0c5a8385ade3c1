// A monitor killed (kill -9) in the middle of its stream of batched saves:
// the file is intact, the three tables agree, and every result the scheduler
// handed to the window before the kill is in it.
#include "engine/scan_scheduler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/engine/scan_scheduler_test_support.h"
#include "tests/storage/storage_test_support.h"

using namespace sched_test;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// The child's window: each batch it is handed goes down the pipe as one line
// per result ("host svc time"), written before the next batch is taken.
class AnnouncingSink : public wxEvtHandler {
public:
    // Holds the write end of the pipe that the child hands in; the sink never closes it.
    AnnouncingSink(int fd) : fd_(fd) {}
    void QueueEvent(wxEvent* event) override
    {
        // QueueEvent takes ownership of the event, so it is deleted here on every path, the early
        // return included.
        const std::unique_ptr<wxEvent> owned(event);
        // Drops other event types, and any event that arrives before runMonitor sets the scheduler
        // pointer.
        if (owned->GetEventType() != EVT_SCAN_RESULTS_READY || scheduler == nullptr)
            return;
        // The whole batch is formatted and written before this returns, so it is on the pipe
        // before the scheduler can hand over the next batch.
        std::string lines;
        for (const ScanResult& r : scheduler->takeResults())
            lines += r.hostname + " " + r.svc_name + " " + std::to_string(r.scanned_at) + "\n";
        // write may send only part of the text, so the loop goes on from sent until every byte is
        // out.
        for (std::size_t sent = 0; sent < lines.size();) {
            const ssize_t n = ::write(fd_, lines.data() + sent, lines.size() - sent);
            // A failed write ends the child with status 3 instead of SIGKILL, which the parent's
            // signal check then reports.
            if (n <= 0)
                _exit(3);
            sent += static_cast<std::size_t>(n);
        }
    }
    // Set after construction, because the scheduler needs the sink before it exists.
    ScanScheduler* scheduler = nullptr;

private:
    int fd_;
};

// Never returns: 25 hosts of 4 services each give 100 results per pass, probed over and over until
// the parent kills the process.
[[noreturn]] void runMonitor(const std::string& path, int announce, std::int64_t firstSecond)
{
    auto targets = std::make_shared<TargetStore>();
    for (int h = 0; h < 25; ++h) {
        Target t;
        t.hostname = "host" + std::to_string(h);
        for (int s = 0; s < 4; ++s)
            t.services.emplace_back("svc" + std::to_string(s), Protocol::TCP, static_cast<std::uint16_t>(s + 1));
        targets->addTarget(t);
    }
    // The parent has already created the schema in this file; status 2 marks a failed open.
    auto database = std::make_shared<DatabaseManager>();
    if (!database->open(path))
        _exit(2);
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(path + ".conf"));
    AnnouncingSink sink(announce);
    ScanScheduler scheduler(settings, targets, database, &sink, std::make_shared<FakeSensor>());
    sink.scheduler = &scheduler;
    std::atomic<std::int64_t> second{firstSecond};
    // Each call returns the next second, so the clock never gives the same reading twice.
    scheduler.setWallClock([&] { return second++; });
    // A 1 ms wake plus a fresh request every 0.5 ms keep passes, and so batched saves, running
    // back to back.
    scheduler.setWakeInterval(std::chrono::milliseconds(1));
    scheduler.start();
    for (;;) {
        scheduler.requestScanNow();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

}  // namespace

// Four rounds share one file, so each round also checks what the earlier kills left behind.
TEST(SchedulerCrash, KilledDuringBatchedSavesKeepsEveryAnnouncedResult)
{
    TempDir dir;
    const std::string path = dir.file("t.db");
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.initSchema());
    }
    // Moved past the latest stored time after each round, so the times announced in one round
    // cannot match rows from an earlier round.
    std::int64_t firstSecond = 1'700'000'000;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            runMonitor(path, pipeFds[1], firstSecond);
        }
        ::close(pipeFds[1]);
        std::string announced;
        const auto lineCount = [&] { return std::count(announced.begin(), announced.end(), '\n'); };
        char buffer[4096];
        // A few hundred results, then the kill at an arbitrary moment.
        while (lineCount() < 300 + round * 150) {
            // A read of 0 means the child exited or died before reaching the threshold of 300,
            // 450, 600 or 750 lines, and the round fails.
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            announced.append(buffer, static_cast<std::size_t>(n));
        }
        // Waits of 200, 900, 1600 and 2300 microseconds in rounds 0 to 3 move the kill to a
        // different point in the stream of saves.
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round + 200));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // read returns 0 only after the dead child's write end closes, because the parent closed
        // its own copy right after fork.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            announced.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        // Checks that the child died from this kill and not from its own exits with status 2 or 3.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // A line cut by the kill was never whole, so never announced.
        announced.erase(announced.find_last_of('\n') + 1);

        RawDb raw(path);
        EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        // History, daily roll-up and latest state tell the same story.
        EXPECT_EQ(raw.rows("SELECT hostname, svc_name, scanned_at / 86400, COUNT(*), SUM(status = 0) FROM "
                           "scan_results GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"),
                  raw.rows("SELECT hostname, svc_name, day, total, available FROM scan_daily ORDER BY 1, 2, 3"));
        // For each service, the history row with the highest id must match the row in the
        // latest-state table.
        EXPECT_EQ(raw.rows("SELECT s.hostname, s.svc_name, s.scanned_at FROM scan_results s WHERE s.id = "
                           "(SELECT MAX(id) FROM scan_results m WHERE m.hostname = s.hostname AND "
                           "m.svc_name = s.svc_name) ORDER BY 1, 2"),
                  raw.rows("SELECT hostname, svc_name, scanned_at FROM latest_scan_results ORDER BY 1, 2"));
        std::istringstream lines(announced);
        std::string host, svc;
        long long at = 0;
        int missing = 0;
        // Each announced line needs exactly one stored row; a count of 0, or more than 1, adds to
        // missing.
        while (lines >> host >> svc >> at)
            missing += raw.scalar("SELECT COUNT(*) FROM scan_results WHERE hostname = '" + host +
                                  "' AND svc_name = '" + svc + "' AND scanned_at = " + std::to_string(at)) != 1;
        EXPECT_EQ(missing, 0) << "results the window was shown are missing";
        firstSecond = raw.scalar("SELECT MAX(scanned_at) FROM scan_results") + 1;
    }
}
