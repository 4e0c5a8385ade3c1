// The scheduler over the platform's own probe engine, against listeners the
// test opens on loopback addresses, recording into a database file.
#include "engine/scan_scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <atomic>

#include "core/app_config.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/engine/scan_scheduler_test_support.h"

using namespace sched_test;

namespace {

// Builds a target from a host name and moves the service list into it.
Target makeTarget(const std::string& host, std::vector<Service> services)
{
    Target t;
    t.hostname = host;
    t.services = std::move(services);
    return t;
}

// One pass over two loopback hosts: ping, an open port and a closed port on the first host, then
// the second host's own listener and the first host's port.
TEST(ScanSchedulerRealEngine, LoopbackResultsAreRecordedAndDelivered)
{
    // mkdtemp fills in the X's in place and returns the buffer; the test removes the directory at
    // the end.
    char pattern[] = "/tmp/tv_sched_real_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    auto targets = std::make_shared<TargetStore>();

    LoopbackListener first("127.0.0.1");
    LoopbackListener second("127.0.0.2");
    const std::uint16_t closed = closedLoopbackPort("127.0.0.1");
    targets->addTarget(makeTarget(
        "127.0.0.1", {Service("Ping", Protocol::ICMP, 0), Service("Open", Protocol::TCP, first.port()),
                      Service("Closed", Protocol::TCP, closed)}));
    // The first listener is bound to 127.0.0.1 only, so 127.0.0.2 refuses its port.
    targets->addTarget(makeTarget(
        "127.0.0.2", {Service("Open", Protocol::TCP, second.port()),
                      Service("Elsewhere", Protocol::TCP, first.port())}));

    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir + "/tellurivane.db"));
    ASSERT_TRUE(database->initSchema());
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir + "/tellurivane.conf"));
    RecordingSink sink;
    {
        // Scoped so the scheduler is destroyed before the stored rows are read and the file is
        // closed.
        ScanScheduler scheduler(settings, targets, database, &sink);
        scheduler.setProbeTimeoutMs(2000);
        scheduler.start();
        // Stopping right after the first finished pass keeps a second pass from adding rows.
        ASSERT_TRUE(eventually([&] { return sink.count(EVT_SCAN_PASS_FINISHED) == 1; }));
        scheduler.stop();
        // 3 services on the first host plus 2 on the second make 5.
        EXPECT_EQ(scheduler.takeResults().size(), 5u);
    }

    const std::map<std::string, ProbeStatus> expected = {
        {"127.0.0.1/Ping", ProbeStatus::Available},   {"127.0.0.1/Open", ProbeStatus::Available},
        {"127.0.0.1/Closed", ProbeStatus::Refused},   {"127.0.0.2/Open", ProbeStatus::Available},
        {"127.0.0.2/Elsewhere", ProbeStatus::Refused},
    };
    // The size check together with the key check leaves exactly one latest row per service.
    const auto stored = database->loadLatestScanResults();
    ASSERT_EQ(stored.size(), expected.size());
    for (const auto& r : stored) {
        const std::string key = r.hostname + "/" + r.svc_name;
        ASSERT_TRUE(expected.count(key)) << key;
        EXPECT_EQ(r.status, expected.at(key)) << key << " " << r.details;
        // Every result of the single pass shares one scan time.
        EXPECT_EQ(r.scanned_at, stored.front().scanned_at) << key;
        // A single pass leaves exactly one history row per service.
        EXPECT_EQ(database->loadRecentScanResults(r.hostname, r.svc_name, 10).size(), 1u) << key;
        if (r.status == ProbeStatus::Available) {
            EXPECT_GE(r.latency_ms, 0) << key;
        }
    }
    EXPECT_DOUBLE_EQ(database->loadHostUptime("127.0.0.2", 0), 50.0);

    database->close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// A failing target inside its maintenance window is still probed and
// recorded, with the mark on every result, and leaves no figure of uptime;
// the same failure outside a window (the other target, and the first once its
// window has ended) is recorded as usual.
TEST(ScanSchedulerRealEngine, ResultsInsideAMaintenanceWindowCarryTheMark)
{
    char pattern[] = "/tmp/tv_sched_maint_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    auto targets = std::make_shared<TargetStore>();
    LoopbackListener open("127.0.0.1");
    const std::uint16_t closed = closedLoopbackPort("127.0.0.1");

    // Atomic because the test moves the clock while scheduler threads read it.
    std::atomic<std::int64_t> now{1'780'000'000};
    MaintenanceWindow window;
    window.kind = MaintenanceWindow::Kind::Once;
    // A once-only window from ten minutes before now to ten minutes after it in local time, so the
    // first pass falls inside it.
    window.from = LocalTime::of(now - 600);
    window.to = LocalTime::fromMinutes(LocalTime::of(now).minutes() + 10);
    Target inside = makeTarget("127.0.0.1", {Service("Open", Protocol::TCP, open.port()),
                                             Service("Closed", Protocol::TCP, closed)});
    inside.maintenance = {window};
    targets->addTarget(inside);
    targets->addTarget(makeTarget("127.0.0.3", {Service("Closed", Protocol::TCP, closed)}));

    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir + "/tellurivane.db"));
    ASSERT_TRUE(database->initSchema());
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir + "/tellurivane.conf"));
    RecordingSink sink;
    std::vector<ScanResult> delivered;
    {
        ScanScheduler scheduler(settings, targets, database, &sink);
        scheduler.setProbeTimeoutMs(2000);
        scheduler.setWallClock([&] { return now.load(); });
        scheduler.start();
        ASSERT_TRUE(eventually([&] { return sink.count(EVT_SCAN_PASS_FINISHED) == 1; }));
        // An hour on, now is 50 minutes past the window's end, so the second pass falls outside
        // it.
        now += 3600;  // past the window's end
        scheduler.requestScanNow();
        ASSERT_TRUE(eventually([&] { return sink.count(EVT_SCAN_PASS_FINISHED) == 2; }));
        scheduler.stop();
        delivered = scheduler.takeResults();
    }
    // 3 services in each of 2 passes give 6.
    ASSERT_EQ(delivered.size(), 6u);
    for (const ScanResult& r : delivered) {
        const bool expectMark = r.hostname == "127.0.0.1" && r.scanned_at < now;
        EXPECT_EQ(r.maintenance, expectMark) << r.hostname << "/" << r.svc_name << " at " << r.scanned_at;
        // The mark does not change probing: Open stays available and every Closed port is refused
        // in both passes.
        EXPECT_EQ(r.status, r.svc_name == "Open" ? ProbeStatus::Available : ProbeStatus::Refused) << r.details;
    }
    // The window's results are kept, but only the pass after it counts.
    EXPECT_EQ(database->loadRecentScanResults("127.0.0.1", "Closed", 10).size(), 2u);
    // The first pass's two results give no uptime figure; in the second pass Open is up and Closed
    // refused, so 50 percent.
    EXPECT_DOUBLE_EQ(database->loadHostUptime("127.0.0.1", 0), 50.0);
    // From one minute before now, only the second pass counts, again giving 50 percent.
    EXPECT_DOUBLE_EQ(database->loadHostUptime("127.0.0.1", now - 60), 50.0);
    EXPECT_DOUBLE_EQ(database->loadHostUptime("127.0.0.3", 0), 0.0);

    database->close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
