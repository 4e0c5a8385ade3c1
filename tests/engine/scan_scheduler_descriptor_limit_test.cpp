// The scheduler on the platform's engine under the descriptor limit of an
// ordinary desktop session (a soft limit of 1024): silent hosts must not use
// up the descriptors that the checks queued behind them need, and a check
// that finds no descriptor free waits for one instead of reporting its host.
#include "engine/scan_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/engine/scan_scheduler_test_support.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/net_namespace.h"

using namespace sched_test;
using net_test::DescriptorHog;
using net_test::ScopedDescriptorLimit;
using net_test::TestNetwork;
using storage_test::TempDir;

namespace {

Target tcpTarget(const std::string& host, std::uint16_t port)
{
    Target t;
    t.hostname = host;
    t.services.emplace_back("svc", Protocol::TCP, port);
    return t;
}

std::map<ProbeStatus, int> countByStatus(const std::vector<ScanResult>& results, const std::string& prefix)
{
    std::map<ProbeStatus, int> counts;
    for (const ScanResult& r : results)
        if (r.hostname.rfind(prefix, 0) == 0)
            ++counts[r.status];
    return counts;
}

}  // namespace

// 1,200 services on hosts that drop everything, queued ahead of 50 that
// answer at once, in one pass with a database file: every silent one is a
// timeout and every answering one available, none an error.
TEST(SchedulerDescriptorLimit, SilentHostsAheadOfAnsweringOnesUnderTheUsualLimit)
{
    const std::string why = TestNetwork::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << "namespace tests skipped: " << why;
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    TestNetwork network;
    ASSERT_TRUE(network.addSilentRange("10.78.0.0/16"));
    ASSERT_TRUE(network.execInClient(std::string("ping -c 1 -W 2 ") + TestNetwork::kPeerAddress));

    constexpr int kSilent = 1200;
    constexpr int kAnswering = 50;
    constexpr int kTimeoutMs = 2000;
    std::vector<std::unique_ptr<LoopbackListener>> listeners;
    network.inClient([&] {
        for (int i = 0; i < kAnswering; ++i)
            listeners.push_back(std::make_unique<LoopbackListener>("127.0.1." + std::to_string(i + 1), 8));
    });
    auto targets = std::make_shared<TargetStore>();
    for (int h = 0; h < kSilent; ++h)
        targets->addTarget(
            tcpTarget("10.78." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1), 22));
    for (int i = 0; i < kAnswering; ++i)
        targets->addTarget(tcpTarget("127.0.1." + std::to_string(i + 1), listeners[i]->port()));

    TempDir dir;
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir.file("t.db")));
    ASSERT_TRUE(database->initSchema());
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir.file("tellurivane.conf")));
    RecordingSink sink;
    std::vector<ScanResult> results;
    {
        ScanScheduler scheduler(settings, targets, database, &sink);
        scheduler.setProbeTimeoutMs(kTimeoutMs);
        network.inClient([&] { scheduler.start(); });
        ASSERT_TRUE(eventually([&] { return sink.count(EVT_SCAN_PASS_FINISHED) == 1; }, std::chrono::seconds(60)));
        scheduler.stop();
        results = scheduler.takeResults();
    }
    database->close();

    const auto silent = countByStatus(results, "10.78.");
    const auto answering = countByStatus(results, "127.0.1.");
    EXPECT_EQ(results.size(), std::size_t{kSilent + kAnswering});
    EXPECT_EQ(silent.count(ProbeStatus::Timeout) ? silent.at(ProbeStatus::Timeout) : 0, kSilent)
        << "errors: " << (silent.count(ProbeStatus::Error) ? silent.at(ProbeStatus::Error) : 0);
    EXPECT_EQ(answering.count(ProbeStatus::Available) ? answering.at(ProbeStatus::Available) : 0, kAnswering)
        << "errors: " << (answering.count(ProbeStatus::Error) ? answering.at(ProbeStatus::Error) : 0);
}

// Another part of the program holds every descriptor for longer than a check
// may take: the checks of the pass wait, are started again, and read
// available once a descriptor is free. None reads error or timeout meanwhile.
// (A descriptor that some other thread of this process closes during the
// hold may serve a check early; then it is available early.)
TEST(SchedulerDescriptorLimit, ChecksWithoutADescriptorAreCheckedOnceOneIsFree)
{
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    constexpr int kTimeoutMs = 300;
    std::vector<std::unique_ptr<LoopbackListener>> listeners;
    auto targets = std::make_shared<TargetStore>();
    TempDir dir;
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir.file("tellurivane.conf")));
    RecordingSink sink;
    ScanScheduler scheduler(settings, targets, nullptr, &sink);
    scheduler.setProbeTimeoutMs(kTimeoutMs);
    // Passes only when asked: the targets come after the start.
    scheduler.setWakeInterval(std::chrono::hours(1));
    scheduler.start();
    // The pass at the start must find the list still empty: the store hands
    // every change to the next pass, and an early pass would check a host
    // before the descriptors are taken and again in the pass asked for below.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(std::make_unique<LoopbackListener>("127.0.2." + std::to_string(i + 1)));
        targets->addTarget(tcpTarget("127.0.2." + std::to_string(i + 1), listeners[i]->port()));
    }
    std::vector<ScanResult> results;
    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.exhausted());
        scheduler.requestScanNow();
        ASSERT_TRUE(eventually([&] { return sink.count(EVT_SCAN_PASS_STARTED) == 1; }));
        // Several timeouts: each check has been started more than once.
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * kTimeoutMs));
        results = scheduler.takeResults();
    }
    ASSERT_TRUE(eventually([&] { return sink.count(EVT_SCAN_PASS_FINISHED) == 1; }));
    scheduler.stop();
    for (ScanResult& r : scheduler.takeResults())
        results.push_back(std::move(r));
    std::string seen;
    for (const ScanResult& r : results)
        seen += r.hostname + " " + std::to_string(static_cast<int>(r.status)) + " " + r.details + "; ";
    EXPECT_EQ(results.size(), 3u) << seen;
    for (const ScanResult& r : results)
        EXPECT_EQ(r.status, ProbeStatus::Available) << r.hostname << " " << r.details;
}
