/*
 * Checks TraceProbePace, where take returns zero while a probe may go now and otherwise the wait
 * until one may. At 200 a second with a burst of 20, 20 go at once and then about 200 go over the
 * next second. With a burst of 1, the wait is 1/200 s, or 5 ms.
 */
#include "engine/trace_probe_pace.h"

#include <gtest/gtest.h>

namespace {

using Clock = TraceProbePace::Clock;

TEST(TraceProbePaceTest, ABurstThenTheRate)
{
    TraceProbePace pace(200, 20);
    const auto start = Clock::now();
    int taken = 0;
    while (pace.take(start) == Clock::duration::zero())
        ++taken;
    EXPECT_EQ(taken, 20);
    // One second later: 200 more, never more than the burst at once.
    taken = 0;
    for (int ms = 1; ms <= 1000; ++ms)
        while (pace.take(start + std::chrono::milliseconds(ms)) == Clock::duration::zero())
            ++taken;
    EXPECT_GE(taken, 199);
    EXPECT_LE(taken, 201);
}

TEST(TraceProbePaceTest, SaysHowLongUntilTheNextProbe)
{
    TraceProbePace pace(200, 1);
    const auto start = Clock::now();
    EXPECT_EQ(pace.take(start), Clock::duration::zero());
    const auto wait = pace.take(start);
    EXPECT_GT(wait, std::chrono::microseconds(4900));
    EXPECT_LE(wait, std::chrono::microseconds(5100));
    EXPECT_EQ(pace.take(start + wait), Clock::duration::zero());
}

}  // namespace
