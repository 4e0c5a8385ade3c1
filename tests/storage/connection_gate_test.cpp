/*
 * Checks ConnectionGate from several threads at once. One test shows that a Foreground turn
 * waiting alongside Background turns enters first once the holder leaves. The other shows that
 * Hold never lets two threads in together when the turn types are mixed.
 */
#include "storage/connection_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Turn = ConnectionGate::Turn;

namespace {

// Spins until the condition holds; the threads under test block in the gate.
template <typename Condition>
void waitUntil(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

}  // namespace

TEST(ConnectionGate, ForegroundGoesBeforeWaitingBackground)
{
    ConnectionGate gate;
    std::mutex orderMutex;
    std::string order;
    const auto record = [&](char c) {
        std::lock_guard lock(orderMutex);
        order += c;
    };

    // The main thread holds the gate, so every thread started below has to wait.
    gate.enter(Turn::Background);  // a save in progress
    std::atomic<int> backgroundStarted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            ++backgroundStarted;
            ConnectionGate::Hold hold(gate, Turn::Background);
            record('b');
        });
    threads.emplace_back([&] {
        ConnectionGate::Hold hold(gate, Turn::Foreground);
        record('F');
    });
    // The gate is released only after the foreground thread is counted as waiting, so the test
    // measures the gate's priority rule rather than the order the threads happened to start in.
    waitUntil([&] { return gate.foregroundWaiting() == 1 && backgroundStarted == 3; });
    gate.leave();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order.substr(0, 1), "F") << order;
    EXPECT_EQ(order.size(), 4u);
}

TEST(ConnectionGate, OneHolderAtATime)
{
    ConnectionGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread asks for Foreground once in every three iterations. For example, t=1
                // asks for it at i=2, 5, 8 and so on.
                ConnectionGate::Hold hold(gate, (t + i) % 3 ? Turn::Background : Turn::Foreground);
                // If a second thread is inside at the same time, the count goes past 1.
                if (++inside != 1)
                    ++overlaps;
                --inside;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps, 0);
}
