#include "engine/scan_scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/app_config.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/engine/scan_scheduler_test_support.h"

using namespace sched_test;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kT0 = 1'700'000'000;

Service tcp(const std::string& name, std::uint16_t port)
{
    return Service(name, Protocol::TCP, port);
}

Target makeTarget(const std::string& host, std::vector<Service> services, bool enabled = true,
                  std::int32_t period = 0)
{
    Target t;
    t.hostname = host;
    t.services = std::move(services);
    t.enabled = enabled;
    t.scanPeriod = period;
    return t;
}

std::vector<ScanResult> resultsFor(const std::vector<ScanResult>& all, const std::string& host)
{
    std::vector<ScanResult> out;
    for (const auto& r : all)
        if (r.hostname == host)
            out.push_back(r);
    return out;
}

// Every case runs with a small pool (four checks in flight, as few as a
// machine ever gets) and a large one (more than any case has hosts).
class ScanSchedulerTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tv_sched_XXXXXX";
        dir_ = mkdtemp(pattern);
        settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir_ + "/tellurivane.conf"));
    }
    void TearDown() override
    {
        sensor->releaseAll();
        scheduler.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        EXPECT_FALSE(sensor->overlapSeen()) << "two probes ran on one host at once";
        EXPECT_TRUE(sink.transitionsAlternate());
    }

    void add(const Target& target) { ASSERT_EQ(targets->addTarget(target), TargetStore::Change::Made); }

    ScanScheduler& make(std::shared_ptr<DatabaseManager> database = nullptr)
    {
        scheduler = std::make_unique<ScanScheduler>(settings, targets, database, &sink, sensor);
        scheduler->setMaxProbesInFlight(GetParam());
        scheduler->setWallClock(clock.function());
        scheduler->setSteadyClock(clock.steadyFunction());
        scheduler->setWakeInterval(5ms);
        return *scheduler;
    }

    bool waitForFinished(int n)
    {
        return eventually([&] { return sink.count(EVT_SCAN_PASS_FINISHED) >= n; });
    }

    std::string dir_;
    std::shared_ptr<AppConfig> settings;
    std::shared_ptr<TargetStore> targets = std::make_shared<TargetStore>();
    std::shared_ptr<FakeSensor> sensor = std::make_shared<FakeSensor>();
    RecordingSink sink;
    FakeClock clock{kT0};
    std::unique_ptr<ScanScheduler> scheduler;
};

TEST(ScanSchedulerWorkers, TwiceTheHardwareThreadsWithinFourToSixteen)
{
    struct Case {
        unsigned hardware;
        unsigned workers;
    };
    const std::vector<Case> cases = {{0, 4}, {1, 4}, {2, 4}, {3, 6}, {6, 12}, {8, 16}, {12, 16}, {64, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(ScanScheduler::workerCountFor(c.hardware), c.workers) << c.hardware << " hardware threads";
}

// The first job of a held host blocks one worker; the host's other jobs stay
// queued while every job of the other hosts overtakes them and is delivered.
TEST_P(ScanSchedulerTest, OtherHostsOvertakeAHeldHostWhoseJobsRunOneAfterAnother)
{
    add(makeTarget("slow", {tcp("a", 1), tcp("b", 2), tcp("c", 3)}));
    add(makeTarget("fast1", {tcp("a", 1), tcp("b", 2), tcp("c", 3)}));
    add(makeTarget("fast2", {tcp("a", 1), tcp("b", 2)}));
    sensor->block("slow");
    make().start();

    // The held host's first check may reach the sensor after the others are
    // done: wait for both, then make sure nothing more of it ran.
    ASSERT_TRUE(eventually([&] { return sensor->finished() == 5 && sensor->inFlight("slow") == 1; }));
    EXPECT_EQ(sensor->callsFor("slow").size(), 1u);
    EXPECT_EQ(sensor->inFlight("slow"), 1);
    const auto early = scheduler->takeResults();
    EXPECT_EQ(early.size(), 5u);
    EXPECT_TRUE(resultsFor(early, "slow").empty());
    EXPECT_EQ(sink.count(EVT_SCAN_PASS_FINISHED), 0);

    sensor->release("slow");
    ASSERT_TRUE(waitForFinished(1));
    const auto slow = sensor->callsFor("slow");
    ASSERT_EQ(slow.size(), 3u);
    for (std::size_t i = 0; i < slow.size(); ++i)
        EXPECT_EQ(slow[i].port, i + 1) << "a host's jobs run in service order";
    EXPECT_EQ(resultsFor(scheduler->takeResults(), "slow").size(), 3u);
}

// With more hosts than workers every worker is kept busy, and still no host
// is probed twice at once (checked for every test in TearDown).
TEST_P(ScanSchedulerTest, ManyHostsWithManyServicesAreNeverProbedTwiceAtOnce)
{
    for (int h = 0; h < 12; ++h)
        add(makeTarget("host" + std::to_string(h), {tcp("a", 1), tcp("b", 2), tcp("c", 3), tcp("d", 4)}));
    make().start();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(sensor->finished(), 48u);
    EXPECT_EQ(scheduler->takeResults().size(), 48u);
}

TEST_P(ScanSchedulerTest, DisabledTargetsAndTargetsWithoutServicesAreNeverProbed)
{
    add(makeTarget("off", {tcp("a", 1)}, false));
    add(makeTarget("empty", {}));
    add(makeTarget("on", {tcp("a", 1)}));
    make().start();
    ASSERT_TRUE(waitForFinished(1));
    scheduler->requestScanNow();
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_EQ(sensor->callsFor("on").size(), 2u);
    EXPECT_EQ(sensor->calls().size(), 2u);
}

// A target is due again once its own period, or the global one when its own
// is below 1, has passed since its jobs were queued.
TEST_P(ScanSchedulerTest, TargetIsDueWhenItsPeriodHasPassed)
{
    struct Case {
        std::string name;
        std::int32_t targetPeriod;
        int globalPeriod;
        std::int64_t due;  ///< seconds after the first pass
    };
    const std::vector<Case> cases = {
        {"own period of 0 takes the default global 60", 0, 60, 60},
        {"own period of 0 takes a changed global period", 0, 45, 45},
        {"negative own period takes the global period", -5, 30, 30},
        {"own period of 1 or more wins", 7, 60, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        targets = std::make_shared<TargetStore>();
        ASSERT_TRUE(settings->setScanPeriod(c.globalPeriod));
        sensor = std::make_shared<FakeSensor>();
        clock.set(kT0);
        add(makeTarget("h", {tcp("a", 1)}, true, c.targetPeriod));
        const int base = sink.count(EVT_SCAN_PASS_FINISHED);
        make().start();
        ASSERT_TRUE(waitForFinished(base + 1));

        clock.set(kT0 + c.due - 1);
        ASSERT_TRUE(clock.waitForFullPass());
        EXPECT_EQ(sensor->started(), 1u) << "not due one second early";

        clock.set(kT0 + c.due);
        ASSERT_TRUE(waitForFinished(base + 2));
        const auto results = scheduler->takeResults();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].scanned_at, kT0);
        EXPECT_EQ(results[1].scanned_at, kT0 + c.due);
        scheduler.reset();
    }
}

// Due checks run on the monotonic clock; the wall clock only dates results.
// An NTP correction that steps the wall clock back an hour must not hold
// probes back for that hour, nor must a step forward make everything due.
TEST_P(ScanSchedulerTest, StepsOfTheWallClockNeitherHoldBackNorHurryProbes)
{
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir_ + "/results.db"));
    ASSERT_TRUE(database->initSchema());
    add(makeTarget("h", {tcp("a", 1)}, true, 10));
    FakeClock steady{5000};
    make(database).setSteadyClock(steady.steadyFunction());
    scheduler->start();
    ASSERT_TRUE(waitForFinished(1));

    clock.set(kT0 - 3600);  // stepped back an hour
    steady.set(5000 + 10);  // while ten seconds really passed
    ASSERT_TRUE(waitForFinished(2)) << "probes held back by the wall clock";

    clock.set(kT0 + 7200);  // stepped forward two hours
    steady.set(5000 + 12);
    ASSERT_TRUE(clock.waitForFullPass());
    EXPECT_EQ(sensor->started(), 2u) << "not due: only two seconds passed";

    const auto results = scheduler->takeResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].scanned_at, kT0);
    EXPECT_EQ(results[1].scanned_at, kT0 - 3600) << "results keep the wall clock's time";
    // The newest result written is the current state, whatever its time.
    const auto latest = database->loadLatestScanResults();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].scanned_at, kT0 - 3600);
}

// A host still probing when it falls due is skipped; it keeps its old time
// and the first pass after its last probe queues it.
TEST_P(ScanSchedulerTest, BusyHostIsSkippedAndQueuedOnceItsProbesAreDone)
{
    add(makeTarget("busy", {tcp("a", 1), tcp("b", 2)}, true, 10));
    sensor->block("busy");
    make().start();
    ASSERT_TRUE(eventually([&] { return sensor->inFlight("busy") == 1; }));

    clock.set(kT0 + 10);  // due, but busy
    ASSERT_TRUE(clock.waitForFullPass());
    clock.set(kT0 + 12);  // had it been queued at +10, it would not be due now
    ASSERT_TRUE(clock.waitForFullPass());
    EXPECT_EQ(sink.count(EVT_SCAN_PASS_STARTED), 1);

    sensor->release("busy");
    ASSERT_TRUE(waitForFinished(2));
    const auto results = scheduler->takeResults();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].scanned_at, kT0);
    EXPECT_EQ(results[1].scanned_at, kT0);
    EXPECT_EQ(results[2].scanned_at, kT0 + 12);
    EXPECT_EQ(results[3].scanned_at, kT0 + 12);
}

// The dispatcher would otherwise sleep for an hour: only the request wakes it.
TEST_P(ScanSchedulerTest, RequestScanNowQueuesEveryIdleTargetAtOnce)
{
    add(makeTarget("a", {tcp("x", 1)}, true, 600));
    add(makeTarget("b", {tcp("x", 1), tcp("y", 2)}));
    make().setWakeInterval(std::chrono::hours(1));
    scheduler->start();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(sensor->started(), 3u);

    scheduler->requestScanNow();
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_EQ(sensor->callsFor("a").size(), 2u);
    EXPECT_EQ(sensor->callsFor("b").size(), 4u);
}

// A request that arrives while a pass is running is not swallowed by the
// dispatcher going back to sleep.
TEST_P(ScanSchedulerTest, RequestScanNowDuringAPassRunsAnotherPassAtOnce)
{
    add(makeTarget("a", {tcp("x", 1)}, true, 600));
    make().setWakeInterval(std::chrono::hours(1));
    std::atomic<int> reads{0};
    scheduler->setWallClock([&] {
        if (reads++ == 0)
            scheduler->requestScanNow();
        return kT0;
    });
    scheduler->start();
    EXPECT_TRUE(eventually([&] { return reads == 2; })) << "no second pass";
}

// A host with probes pending when the scan is requested is not queued twice.
TEST_P(ScanSchedulerTest, RequestScanNowLeavesAHostWithPendingProbesAlone)
{
    add(makeTarget("held", {tcp("x", 1), tcp("y", 2)}, true, 600));
    add(makeTarget("free", {tcp("x", 1)}, true, 600));
    sensor->block("held");
    make().start();
    ASSERT_TRUE(eventually([&] { return sensor->callsFor("free").size() == 1 && sensor->inFlight("held") == 1; }));

    scheduler->requestScanNow();
    ASSERT_TRUE(eventually([&] { return sensor->callsFor("free").size() == 2; }));
    ASSERT_TRUE(clock.waitForFullPass());
    sensor->release("held");
    // Its last-scan time was forgotten, so it is queued after its probes end.
    ASSERT_TRUE(eventually([&] { return sensor->finished() == 6; }));
    ASSERT_TRUE(clock.waitForFullPass());
    EXPECT_EQ(sensor->callsFor("held").size(), 4u);
    EXPECT_EQ(sensor->callsFor("free").size(), 2u);
}

TEST_P(ScanSchedulerTest, StopDuringABusyPeriodLetsRunningProbesFinishAndDropsTheQueue)
{
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir_ + "/results.db"));
    ASSERT_TRUE(database->initSchema());
    add(makeTarget("held", {tcp("x", 1), tcp("y", 2), tcp("z", 3)}, true, 3600));
    add(makeTarget("done", {tcp("x", 1)}, true, 3600));
    sensor->block("held");
    make(database).start();
    ASSERT_TRUE(eventually([&] { return sensor->inFlight("held") == 1 && sensor->finished() == 1; }));

    LogLines log;
    auto stopping = std::async(std::launch::async, [&] { scheduler->stop(); });
    ASSERT_TRUE(eventually([&] { return log.contains("Scan scheduler stopped"); }));
    sensor->release("held");
    stopping.get();

    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_EQ(sensor->callsFor("held").size(), 1u) << "queued jobs never run";
    const auto results = resultsFor(scheduler->takeResults(), "held");
    ASSERT_EQ(results.size(), 1u) << "the running probe is still delivered";
    const auto stored = database->loadLatestScanResults();
    ASSERT_EQ(stored.size(), 2u) << "and recorded";
    EXPECT_EQ(stored[1].svc_name, "x");
    EXPECT_EQ(sink.count(EVT_SCAN_PASS_FINISHED), 0);

    // Started again, a host whose jobs were dropped is due at once instead of
    // a whole period later; one whose jobs all ran waits for its period.
    sink.clear();
    scheduler->start();
    ASSERT_TRUE(eventually([&] { return sensor->callsFor("held").size() == 4; }));
    ASSERT_TRUE(waitForFinished(1));
    ASSERT_TRUE(clock.waitForFullPass());
    EXPECT_EQ(sensor->callsFor("done").size(), 1u);
    EXPECT_TRUE(scheduler->isRunning());
}

// However many results arrive before the window answers, it gets one event;
// takeResults re-arms it.
TEST_P(ScanSchedulerTest, OneResultsReadyEventPerBatchUntilTaken)
{
    add(makeTarget("a", {tcp("x", 1), tcp("y", 2), tcp("z", 3)}));
    add(makeTarget("b", {tcp("x", 1), tcp("y", 2), tcp("z", 3)}));
    make().start();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(sink.count(EVT_SCAN_RESULTS_READY), 1);
    EXPECT_EQ(scheduler->takeResults().size(), 6u);
    EXPECT_TRUE(scheduler->takeResults().empty());

    scheduler->requestScanNow();
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_EQ(sink.count(EVT_SCAN_RESULTS_READY), 2);
    EXPECT_EQ(sink.count(EVT_SCAN_PASS_STARTED), 2);
    EXPECT_EQ(scheduler->takeResults().size(), 6u);
    EXPECT_TRUE(sink.allPlainWithIdZero());
}

// A dispatcher that is held up right after queuing (here: inside the sink,
// for up to a second, while the probes could all finish) still announces the
// busy period before its end.
TEST_P(ScanSchedulerTest, StartedEventPrecedesFinishedEvenWhenTheDispatcherIsSlow)
{
    class SlowStartSink : public RecordingSink {
    public:
        explicit SlowStartSink(FakeSensor& sensor) : sensor_(sensor) {}
        void QueueEvent(wxEvent* event) override
        {
            if (event->GetEventType() == EVT_SCAN_PASS_STARTED)
                eventually([&] { return sensor_.finished() == 2; }, 1s);
            RecordingSink::QueueEvent(event);
        }

    private:
        FakeSensor& sensor_;
    };
    add(makeTarget("a", {tcp("x", 1)}));
    add(makeTarget("b", {tcp("x", 1)}));
    SlowStartSink slowSink(*sensor);
    scheduler = std::make_unique<ScanScheduler>(settings, targets, nullptr, &slowSink, sensor);
    scheduler->setMaxProbesInFlight(GetParam());
    scheduler->setWallClock(clock.function());
    scheduler->start();
    ASSERT_TRUE(eventually([&] { return slowSink.count(EVT_SCAN_PASS_FINISHED) == 1; }));
    EXPECT_TRUE(slowSink.transitionsAlternate());
    scheduler.reset();
}

// A handler that forwards to the ordinary queue and counts what arrived, so
// the test thread drains exactly what is pending.
class CountingHandler : public wxEvtHandler {
public:
    // Counted once it is in the queue: draining while the count runs ahead of
    // the queue would ask the toolkit to process an empty queue, which it
    // refuses with an assertion that keeps the queue's lock.
    void QueueEvent(wxEvent* event) override
    {
        wxEvtHandler::QueueEvent(event);
        ++queued;
    }
    std::atomic<int> queued{0};
};

// The way the window consumes them: bound handlers, run on the consuming
// thread by ProcessPendingEvents.
TEST_P(ScanSchedulerTest, BoundHandlersReceiveEveryResultInBatches)
{
    for (int h = 0; h < 6; ++h)
        add(makeTarget("h" + std::to_string(h), {tcp("x", 1), tcp("y", 2)}));
    CountingHandler window;
    std::vector<ScanResult> received;
    int handled = 0, started = 0, finished = 0, emptyBatches = 0;
    window.Bind(EVT_SCAN_PASS_STARTED, [&](wxThreadEvent&) { ++handled; ++started; });
    window.Bind(EVT_SCAN_PASS_FINISHED, [&](wxThreadEvent&) { ++handled; ++finished; });
    window.Bind(EVT_SCAN_RESULTS_READY, [&](wxThreadEvent&) {
        ++handled;
        auto batch = scheduler->takeResults();
        emptyBatches += batch.empty();
        received.insert(received.end(), batch.begin(), batch.end());
    });
    scheduler = std::make_unique<ScanScheduler>(settings, targets, nullptr, &window, sensor);
    scheduler->setMaxProbesInFlight(GetParam());
    scheduler->setWallClock(clock.function());
    scheduler->start();
    ASSERT_TRUE(eventually([&] {
        while (handled < window.queued)
            window.ProcessPendingEvents();
        return finished == 1 && received.size() == 12;
    }));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(emptyBatches, 0);
    scheduler.reset();
}

// The pass reads the clock once: with a clock that moves on every read, all
// results of the pass still share one time.
TEST_P(ScanSchedulerTest, AllResultsOfOnePassShareTheirScanTime)
{
    for (int h = 0; h < 3; ++h)
        add(makeTarget("h" + std::to_string(h), {tcp("x", 1), tcp("y", 2), tcp("z", 3)}));
    clock.tickOnEveryRead();
    make().start();
    ASSERT_TRUE(waitForFinished(1));
    const auto results = scheduler->takeResults();
    ASSERT_EQ(results.size(), 9u);
    for (const auto& r : results)
        EXPECT_EQ(r.scanned_at, results.front().scanned_at);
}

// Each protocol goes to its own check with the service's port, the target's
// effective expected status and the probe timeout; the result carries the target's host name and the check's outcome.
TEST_P(ScanSchedulerTest, JobsReachTheMatchingCheckAndBecomeResults)
{
    Target web = makeTarget("web.test", {Service("Ping", Protocol::ICMP, 0), Service("Ssh", Protocol::TCP, 22),
                                         Service("Dns", Protocol::UDP, 53),
                                         Service("Web", Protocol::HTTP, 8080, false, 200),
                                         Service("Tls", Protocol::HTTPS, 443, false, 204)});
    web.httpProbeOverrides["Web"] = 301;
    add(web);
    sensor->setOutcome("web.test", 22, SensorResult{ProbeStatus::Refused, -1, "hint"});
    make().setProbeTimeoutMs(1234);
    scheduler->start();
    ASSERT_TRUE(waitForFinished(1));

    struct Expected {
        Protocol protocol;
        std::uint16_t port;
        std::int32_t expectedStatus;
    };
    const std::vector<Expected> expected = {{Protocol::ICMP, 0, -1}, {Protocol::TCP, 22, -1},
                                            {Protocol::UDP, 53, -1}, {Protocol::HTTP, 8080, 301},
                                            {Protocol::HTTPS, 443, 204}};
    const auto calls = sensor->callsFor("web.test");
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].protocol, expected[i].protocol) << i;
        EXPECT_EQ(calls[i].port, expected[i].port) << i;
        EXPECT_EQ(calls[i].expectedStatus, expected[i].expectedStatus) << i;
        EXPECT_EQ(calls[i].timeoutMs, 1234) << i;
    }

    const auto results = scheduler->takeResults();
    const auto byHost = resultsFor(results, "web.test");
    ASSERT_EQ(byHost.size(), 5u);
    EXPECT_EQ(byHost[1].svc_name, "Ssh");
    EXPECT_EQ(byHost[1].protocol, Protocol::TCP);
    EXPECT_EQ(byHost[1].port, 22);
    EXPECT_EQ(byHost[1].status, ProbeStatus::Refused);
    EXPECT_EQ(byHost[1].latency_ms, -1);
    EXPECT_EQ(byHost[1].details, "hint");
    EXPECT_EQ(byHost[0].latency_ms, 3);
}

TEST_P(ScanSchedulerTest, ProductionProbeTimeoutIsFiveSeconds)
{
    add(makeTarget("h", {tcp("x", 1)}));
    make().start();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(sensor->calls().at(0).timeoutMs, 5000);
}

// Hosts that arrive as a list, or with a loaded configuration, are probed
// from the next pass, as one added on its own is.
TEST_P(ScanSchedulerTest, HostsAddedAsAListOrByReplacingAllAreProbedAtTheNextPass)
{
    add(makeTarget("h", {tcp("x", 1)}, true, 5));
    make().start();
    ASSERT_TRUE(waitForFinished(1));
    ASSERT_EQ(targets->addTargets({makeTarget("l1", {tcp("x", 1)}, true, 5), makeTarget("l2", {tcp("x", 1)}, true, 5)}),
              TargetStore::Change::Made);
    EXPECT_TRUE(eventually([&] { return sensor->callsFor("l1").size() == 1 && sensor->callsFor("l2").size() == 1; }));
    ASSERT_EQ(targets->replaceAll({}, {makeTarget("r", {tcp("x", 1)}, true, 5)}).change, TargetStore::Change::Made);
    EXPECT_TRUE(eventually([&] { return sensor->callsFor("r").size() == 1; }));
}

// An edit reaches the next pass; jobs already queued keep their copy.
TEST_P(ScanSchedulerTest, EditsTakeEffectAtTheNextPassAndQueuedJobsKeepTheirCopy)
{
    add(makeTarget("h", {tcp("x", 1), tcp("y", 2)}, true, 5));
    sensor->block("h");
    make().start();
    ASSERT_TRUE(eventually([&] { return sensor->inFlight("h") == 1; }));
    targets->updateTarget(makeTarget("h", {tcp("z", 9)}, true, 5));
    sensor->release("h");
    ASSERT_TRUE(waitForFinished(1));
    clock.set(kT0 + 5);
    ASSERT_TRUE(waitForFinished(2));
    const auto calls = sensor->callsFor("h");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].port, 2) << "queued job keeps the old copy";
    EXPECT_EQ(calls[2].port, 9) << "the next pass sees the edit";

    targets->updateTarget(makeTarget("h", {tcp("z", 9)}, false, 5));
    clock.set(kT0 + 10);
    ASSERT_TRUE(clock.waitForFullPass());
    EXPECT_EQ(sensor->started(), 3u) << "disabled: not probed any more";
}

TEST_P(ScanSchedulerTest, StartTwiceAndStopTwiceAreHarmless)
{
    add(makeTarget("h", {tcp("x", 1)}));
    auto& s = make();
    EXPECT_FALSE(s.isRunning());
    s.stop();
    s.start();
    s.start();
    EXPECT_TRUE(s.isRunning());
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(sensor->started(), 1u);
    s.stop();
    s.stop();
    EXPECT_FALSE(s.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Pools, ScanSchedulerTest, ::testing::Values(std::size_t{4}, std::size_t{256}),
                         [](const auto& info) { return info.param == 4 ? "SmallPool" : "LargePool"; });

}  // namespace
