/*
 * Tests for BackgroundRunner. run takes an owner, a work function that gets a stop_token, and a
 * delivery function; the work runs on a worker thread and its result comes back through the app's
 * pending events. deliverUntil and deliverFor pump those events on the test thread, because
 * nothing is delivered without pumping. Gate holds a job in place so that cancellation, owner
 * destruction and runner destruction can happen while the job is known to be running. The tests
 * check FIFO order on one thread, and that nothing is delivered to a destroyed owner or after
 * cancel or destruction. They also check that a throwing job is logged and the jobs after it still
 * run.
 */
#include "core/background_runner.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

using namespace std::chrono_literals;

namespace {

// Runs the queued GUI-thread calls until cond() holds or two seconds pass.
bool deliverUntil(const std::function<bool()>& cond)
{
    // The two-second bound turns a lost delivery into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Pumping for a fixed time, used where the test expects that nothing arrives.
void deliverFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        std::this_thread::sleep_for(1ms);
    }
}

// Work that waits until the test lets it go, and says when it has started.
class Gate {
public:
    // Each promise can be set only once, so one Gate serves exactly one pass call.
    void open() { released_.set_value(); }
    void waitUntilRunning() { running_.get_future().wait(); }
    int pass(std::stop_token, int value)
    {
        running_.set_value();
        // The stop token is ignored, so cancel cannot end this wait; only open releases the job.
        released_future_.wait();
        return value;
    }

private:
    std::promise<void> running_;
    std::promise<void> released_;
    // This member is declared after released_, so released_ already exists when its future is
    // taken here.
    std::shared_future<void> released_future_ = released_.get_future().share();
};

class BackgroundRunnerTest : public ::testing::Test {
protected:
    // Delivery goes through the app's event queue, so every test needs an app instance.
    void SetUp() override { ASSERT_NE(wxAppConsole::GetInstance(), nullptr); }
};

TEST_F(BackgroundRunnerTest, DeliversTheResultOnTheCallingThread)
{
    wxEvtHandler owner;
    BackgroundRunner runner;
    std::thread::id workedOn;
    std::thread::id deliveredOn;
    int delivered = 0;
    runner.run(
        &owner,
        [&](std::stop_token) {
            workedOn = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            deliveredOn = std::this_thread::get_id();
            delivered = value;
        });
    ASSERT_TRUE(deliverUntil([&] { return delivered != 0; }));
    EXPECT_EQ(delivered, 42);
    // The work ran off the test thread, and the result was delivered back onto it.
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST_F(BackgroundRunnerTest, RunsWorkInOrderOnOneThread)
{
    wxEvtHandler owner;
    BackgroundRunner runner;
    std::vector<int> order;
    std::vector<std::thread::id> threads(3);
    for (int i = 0; i < 3; ++i)
        runner.run(
            &owner,
            [&threads, i](std::stop_token) {
                threads[i] = std::this_thread::get_id();
                return i;
            },
            [&](int value) { order.push_back(value); });
    ASSERT_TRUE(deliverUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // Equal thread ids for all three jobs show that one worker runs them in turn.
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
}

TEST_F(BackgroundRunnerTest, NothingIsDeliveredToAnOwnerThatHasGone)
{
    BackgroundRunner runner;
    Gate gate;
    bool delivered = false;
    {
        wxEvtHandler owner;
        // The owner is destroyed while the job is blocked, so the result that comes later has no
        // receiver and must be dropped.
        runner.run(&owner, [&](std::stop_token stop) { return gate.pass(stop, 1); }, [&](int) { delivered = true; });
        gate.waitUntilRunning();
    }
    gate.open();
    deliverFor(200ms);
    EXPECT_FALSE(delivered);
}

TEST_F(BackgroundRunnerTest, CancelStopsRunningWorkAndDropsQueuedWork)
{
    wxEvtHandler owner;
    BackgroundRunner runner;
    Gate gate;
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> queuedRan{false};
    std::vector<int> delivered;
    runner.run(
        &owner,
        [&](std::stop_token stop) {
            // gate.pass ignores the token, so this reads the stop request that cancel made while
            // the job was blocked.
            const int v = gate.pass(stop, 1);
            stopSeen = stop.stop_requested();
            return v;
        },
        [&](int v) { delivered.push_back(v); });
    runner.run(
        &owner,
        [&](std::stop_token) {
            queuedRan = true;
            return 2;
        },
        [&](int v) { delivered.push_back(v); });
    // Cancelling only once the job is running ensures it is stopped rather than dropped from the
    // queue. If it were dropped, stopSeen would never be set.
    gate.waitUntilRunning();
    runner.cancel();
    gate.open();
    // Work asked for after the cancel is delivered as usual.
    runner.run(&owner, [](std::stop_token) { return 3; }, [&](int v) { delivered.push_back(v); });
    ASSERT_TRUE(deliverUntil([&] { return !delivered.empty(); }));
    // A further 50ms gives a late delivery of 1 or 2 time to show up.
    deliverFor(50ms);
    EXPECT_EQ(delivered, std::vector<int>{3});
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(queuedRan);
}

TEST_F(BackgroundRunnerTest, DestructionWaitsForRunningWorkAndDropsTheRest)
{
    wxEvtHandler owner;
    Gate gate;
    std::atomic<bool> finished{false};
    std::atomic<bool> queuedRan{false};
    bool delivered = false;
    {
        BackgroundRunner runner;
        runner.run(
            &owner,
            [&](std::stop_token stop) {
                const int v = gate.pass(stop, 1);
                // The sleep after opening forces the destructor to wait, so finished being true
                // right after the scope proves it joined the worker.
                std::this_thread::sleep_for(50ms);
                finished = true;
                return v;
            },
            [&](int) { delivered = true; });
        runner.run(
            &owner,
            [&](std::stop_token) {
                queuedRan = true;
                return 2;
            },
            [&](int) { delivered = true; });
        gate.waitUntilRunning();
        gate.open();
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(queuedRan);
    deliverFor(100ms);
    // Even the result of the job that finished is not delivered once the runner is gone.
    EXPECT_FALSE(delivered);
}

TEST_F(BackgroundRunnerTest, FailingWorkIsLoggedAndDeliversNothing)
{
    testsupport::LogCapture log;
    wxEvtHandler owner;
    BackgroundRunner runner;
    std::vector<int> delivered;
    // The worker survives the exception: the next job still delivers 7.
    runner.run(
        &owner, [](std::stop_token) -> int { throw std::runtime_error("disk on fire"); },
        [&](int v) { delivered.push_back(v); });
    runner.run(&owner, [](std::stop_token) { return 7; }, [&](int v) { delivered.push_back(v); });
    ASSERT_TRUE(deliverUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, std::vector<int>{7});
    // The exception message is logged at error level.
    EXPECT_TRUE(log.has("[ERROR]", "disk on fire"));
}

} // namespace
