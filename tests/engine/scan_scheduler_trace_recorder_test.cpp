/*
 * Checks when TraceRecorder starts traces from batches of scan results: a baseline for a healthy
 * host, one outage per failing spell, one recovery once every failing service is back, a fresh
 * baseline once the last is old enough, and nothing for results in maintenance. The fixture's
 * start callback only logs host and reason. The storage test lets a real database supply the last
 * baseline and reads back the trace that gets saved.
 */
#include "engine/scan_scheduler_trace_recorder.h"

#include <gtest/gtest.h>

#include "storage/database_manager.h"
#include "tests/storage/storage_test_support.h"

namespace {

// Builds a result with only host, service, status and the maintenance flag set; every other field
// keeps its default.
ScanResult result(const std::string& host, const std::string& svc, ProbeStatus status, bool maintenance = false)
{
    ScanResult r;
    r.hostname = host;
    r.svc_name = svc;
    r.status = status;
    r.maintenance = maintenance;
    return r;
}

using Calls = std::vector<std::pair<std::string, TraceReason>>;

// Which traces a sequence of batches starts, on a clock the test moves.
class TraceTriggers : public testing::Test {
protected:
    // The lambdas capture this and read started and now only when called, so a test moves the
    // recorder's clock by assigning now. Every start is accepted, Done is never called and no
    // database is given.
    TraceRecorder recorder{[this](const std::string& host, TraceReason reason,
                                  TraceRecorder::Done) {
                               started.emplace_back(host, reason);
                               return true;
                           },
                           nullptr, [this] { return now; }};
    // Day 100, counted in seconds.
    std::int64_t now = 100 * 86400;
    Calls started;
};

}  // namespace

TEST_F(TraceTriggers, FirstFailureAndRecoveryOfAHostOnlyOnceEach)
{
    constexpr auto A = ProbeStatus::Available;
    constexpr auto T = ProbeStatus::Timeout;
    struct Step {
        std::vector<ScanResult> batch;
        Calls expected;
    };
    const std::vector<Step> steps = {
        // Healthy and never traced: a baseline.
        {{result("h", "ping", A), result("h", "ssh", A)}, {{"h", TraceReason::Baseline}}},
        // The first failure of any service is the outage; a second failing
        // service or a repeat is the same outage.
        {{result("h", "ping", T)}, {{"h", TraceReason::Outage}}},
        {{result("h", "ssh", T), result("h", "ping", T)}, {}},
        // One service back is not yet a recovery; the last one is.
        {{result("h", "ping", A)}, {}},
        {{result("h", "ssh", A)}, {{"h", TraceReason::Recovery}}},
        // Results in maintenance start nothing.
        {{result("h", "ping", T, true)}, {}},
        // Another host is its own.
        {{result("g", "ping", T)}, {{"g", TraceReason::Outage}}},
    };
    // Recorder state carries over from step to step; only the log of starts is cleared, so each
    // step is compared with what its own batch started.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        started.clear();
        recorder.observe(steps[i].batch);
        EXPECT_EQ(started, steps[i].expected) << "step " << i;
    }
}

TEST_F(TraceTriggers, ABaselineOnceADayWhileHealthy)
{
    recorder.observe({result("h", "ping", ProbeStatus::Available)});
    ASSERT_EQ(started.size(), 1u);
    // One second short of the baseline age gives no second baseline; the next second reaches the
    // age and starts one.
    now += TraceRecorder::kBaselineAgeSeconds - 1;
    recorder.observe({result("h", "ping", ProbeStatus::Available)});
    EXPECT_EQ(started.size(), 1u);
    now += 1;
    recorder.observe({result("h", "ping", ProbeStatus::Available)});
    EXPECT_EQ(started, (Calls{{"h", TraceReason::Baseline}, {"h", TraceReason::Baseline}}));
}

TEST(TraceRecorderStorage, AStoredBaselineYoungerThanADayIsKeptAndTracesAreSaved)
{
    storage_test::TempDir dir;
    auto db = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(db->open(dir.file("t.db")) && db->initSchema());
    Target target;
    target.hostname = "h";
    ASSERT_TRUE(db->saveTarget(target));
    const std::int64_t now = 100 * 86400;
    StoredTrace old;
    old.hostname = "h";
    old.reason = TraceReason::Baseline;
    old.startedAt = now - 3600;
    ASSERT_GT(db->saveTrace(old), 0);
    Calls started;
    {
        // This callback completes each trace at once with an unreached result whose last
        // responding TTL is 2, which the assertions below then find in storage.
        TraceRecorder recorder(
            [&](const std::string& host, TraceReason reason, TraceRecorder::Done done) {
                started.emplace_back(host, reason);
                TraceResult r;
                r.host = host;
                r.reached = false;
                r.lastRespondingTtl = 2;
                done(r);
                return true;
            },
            db, [&] { return now; });
        recorder.observe({result("h", "ping", ProbeStatus::Available)});
        EXPECT_TRUE(started.empty()) << "a baseline an hour old is young enough";
        recorder.observe({result("h", "ping", ProbeStatus::Timeout)});
    }  // waits for the save
    const auto saved = db->loadLatestTrace("h");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->reason, TraceReason::Outage);
    EXPECT_EQ(saved->startedAt, now);
    EXPECT_EQ(saved->trace.lastRespondingTtl, 2);
}
