// Stop in the middle of a pass with thousands of checks in flight on the
// platform's engine, against addresses that drop everything: stop returns
// within about one probe timeout, records nothing after it returned, and
// leaves no descriptor or thread behind.
#include "engine/scan_scheduler.h"

#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "core/app_config.h"
#include "engine/probe_reactor.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/engine/scan_scheduler_test_support.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_tcp_server.h"

using namespace sched_test;
using net_test::TestNetwork;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

}  // namespace

TEST(SchedulerStop, ThousandsInFlightEndWithinOneTimeoutAndLeaveNothing)
{
    const std::string why = TestNetwork::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << "namespace tests skipped: " << why;
    TestNetwork network;
    ASSERT_TRUE(network.addSilentRange("10.78.0.0/16"));
    ASSERT_TRUE(network.execInClient(std::string("ping -c 1 -W 2 ") + TestNetwork::kPeerAddress));

    constexpr int kHosts = 3000;
    constexpr int kTimeoutMs = 3000;
    auto targets = std::make_shared<TargetStore>();
    for (int h = 0; h < kHosts; ++h) {
        Target t;
        t.hostname = "10.78." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
        t.services.emplace_back("ssh", Protocol::TCP, 22);
        t.services.emplace_back("ping", Protocol::ICMP, 0);
        t.services.emplace_back("dns", Protocol::UDP, 53);
        targets->addTarget(t);
    }
    TempDir dir;
    const int tasksBefore = threadCount();
    const int fdsBefore = net_test::openDescriptorCount();
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir.file("t.db")));
    ASSERT_TRUE(database->initSchema());
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir.file("tellurivane.conf")));
    RecordingSink sink;
    {
        ScanScheduler scheduler(settings, targets, database, &sink);
        scheduler.setProbeTimeoutMs(kTimeoutMs);
        network.inClient([&] { scheduler.start(); });
        // Every host's first check is out, as far as the descriptor limit
        // allows: about one socket per check.
        const int inFlight =
            static_cast<int>(std::min<std::size_t>(1500, ProbeReactor::inFlightLimitForDescriptors() * 9 / 10));
        ASSERT_TRUE(eventually([&] { return net_test::openDescriptorCount() >= fdsBefore + inFlight; },
                               std::chrono::seconds(kTimeoutMs / 1000)));

        const auto stopping = std::chrono::steady_clock::now();
        scheduler.stop();
        const auto took = std::chrono::steady_clock::now() - stopping;
        // One timeout, and some room for a loaded machine; each host in
        // turn would take thousands of them.
        EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + 3000));

        const auto counts = scheduler.saveCounts();
        const std::size_t delivered = scheduler.takeResults().size();
        EXPECT_GT(delivered, 0u);
        EXPECT_EQ(counts.saved, delivered) << "every check in flight was recorded and delivered";
        RawDb raw(dir.file("t.db"));
        const long long stored = raw.scalar("SELECT COUNT(*) FROM scan_results");
        EXPECT_EQ(stored, static_cast<long long>(counts.saved));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), stored) << "recorded after stop returned";
        EXPECT_TRUE(scheduler.takeResults().empty());
        EXPECT_EQ(threadCount(), tasksBefore) << "a thread outlived stop";
    }
    database->close();
    EXPECT_EQ(net_test::openDescriptorCount(), fdsBefore);
}
