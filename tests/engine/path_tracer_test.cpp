/*
 * Tests PathTracer's queue and per-host limit on a ProbeReactor, with every target a loopback
 * address. Each trace's callback updates a shared Tally under its mutex and notifies its condition
 * variable, and waitFor blocks the test thread until enough callbacks have run or 20 seconds pass.
 * The first test queues ten traces and checks that running() never exceeds four, both after each
 * trace() call and inside every callback. The second test checks which repeated requests for one
 * host trace() accepts.
 */
#include "engine/path_tracer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "engine/probe_reactor.h"

namespace {

// Traces to loopback addresses: each reaches its host at the first hop.
class PathTracerTest : public ::testing::Test {
protected:
    // Shared by the callbacks and the test thread, always under mutex: finished counts callbacks
    // run, mostRunning keeps the highest running() seen inside one.
    struct Tally {
        std::mutex mutex;
        std::condition_variable changed;
        int finished = 0;
        std::size_t mostRunning = 0;
    };

    static bool waitFor(Tally& tally, int count)
    {
        std::unique_lock lock(tally.mutex);
        // The predicate form returns false on timeout, so a lost callback fails the ASSERT after
        // 20 seconds instead of hanging.
        return tally.changed.wait_for(lock, std::chrono::seconds(20), [&] { return tally.finished >= count; });
    }
};

TEST_F(PathTracerTest, RunsAtMostFourAtOnceAndEveryOneInLineEnds)
{
    Tally tally;
    ProbeReactor reactor(nullptr, 64);
    PathTracer tracer(reactor);
    // Atomic because callbacks add to it outside the tally's mutex.
    std::atomic<int> reached{0};
    constexpr int kTraces = 10;
    for (int i = 0; i < kTraces; ++i) {
        // Each trace gets its own 127.0.3.x host so that no request is refused as a repeat of the
        // same host.
        ASSERT_TRUE(tracer.trace("127.0.3." + std::to_string(i + 1), AF_UNSPEC, TraceReason::Outage,
                                 [&](TraceResult result) {
                                     reached += result.reached;
                                     std::lock_guard lock(tally.mutex);
                                     tally.mostRunning = std::max(tally.mostRunning, tracer.running());
                                     ++tally.finished;
                                     tally.changed.notify_all();
                                 }));
        EXPECT_LE(tracer.running(), 4u);
    }
    ASSERT_TRUE(waitFor(tally, kTraces));
    // result.reached is added as 0 or 1, so all ten traces must have reached their host.
    EXPECT_EQ(reached, kTraces);
    EXPECT_LE(tally.mostRunning, 4u);
}

TEST_F(PathTracerTest, OneTracePerHostInAWhileUnlessAPersonAsks)
{
    Tally tally;
    ProbeReactor reactor(nullptr, 64);
    PathTracer tracer(reactor);
    const auto count = [&](TraceResult) {
        std::lock_guard lock(tally.mutex);
        ++tally.finished;
        tally.changed.notify_all();
    };
    EXPECT_TRUE(tracer.trace("127.0.4.1", AF_UNSPEC, TraceReason::Outage, count));
    // Waits for the first trace to end before asking again for the same host.
    ASSERT_TRUE(waitFor(tally, 1));
    // Recovery and Baseline for a host just traced are refused with false.
    EXPECT_FALSE(tracer.trace("127.0.4.1", AF_UNSPEC, TraceReason::Recovery, count));
    EXPECT_FALSE(tracer.trace("127.0.4.1", AF_UNSPEC, TraceReason::Baseline, count));
    // A different host is still accepted for an Outage.
    EXPECT_TRUE(tracer.trace("127.0.4.2", AF_UNSPEC, TraceReason::Outage, count));
    // OnDemand goes through for the host the other reasons could not trace again.
    EXPECT_TRUE(tracer.trace("127.0.4.1", AF_UNSPEC, TraceReason::OnDemand, count));
    // Three callbacks in all: the two refused requests are not awaited.
    ASSERT_TRUE(waitFor(tally, 3));
}

}  // namespace
