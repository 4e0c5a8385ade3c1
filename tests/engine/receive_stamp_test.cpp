// Round trips from the kernel's arrival stamps: a stamp that cannot be right
// (the wall clock was stepped between send and arrival) falls back to the
// steady clock, and a datagram that waited to be read keeps its arrival time.
#include "engine/receive_stamp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "core/unique_fd.h"

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(ReceiveStamp, StampsThatCannotBeRightFallBackToTheSteadyClock)
{
    const ReceiveStamp::Moment sent = ReceiveStamp::Moment::now();
    std::this_thread::sleep_for(20ms);
    struct Case {
        const char* what;
        std::optional<ReceiveStamp::WallTime> at;
        bool stampCounts;
    };
    const Case cases[] = {
        {"no stamp", std::nullopt, false},
        {"arrived 2 ms after sending", sent.wall + 2ms, true},
        {"before it was sent (clock stepped back)", sent.wall - 5ms, false},
        {"later than now (clock stepped ahead)", sent.wall + 10s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const microseconds measured = ReceiveStamp::since(sent, c.at);
        if (c.stampCounts)
            EXPECT_EQ(measured, duration_cast<microseconds>(*c.at - sent.wall));
        else
            EXPECT_GE(measured, 20ms);
    }
}

TEST(ReceiveStamp, MomentFromSteadyMillisLiesAsFarBackOnBothClocks)
{
    const auto nowMs = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const ReceiveStamp::Moment then = ReceiveStamp::Moment::fromSteadyMillis(nowMs - 50);
    const ReceiveStamp::Moment now = ReceiveStamp::Moment::now();
    EXPECT_NEAR(duration_cast<milliseconds>(now.wall - then.wall).count(), 50, 5);
    EXPECT_NEAR(duration_cast<milliseconds>(now.steady - then.steady).count(), 50, 5);
}

// A datagram read 50 ms after it arrived: its round trip is the time to its
// arrival, not to the read.
TEST(ReceiveStamp, AnAnswerReadLateKeepsItsArrivalTime)
{
    UniqueFd keeper(ReceiveStamp::keepStampingOn(200ms));
    ASSERT_TRUE(keeper);
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(ReceiveStamp::enable(fd.get()));
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof self;
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    ASSERT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&self), &length), 0);

    const ReceiveStamp::Moment sent = ReceiveStamp::Moment::now();
    const char ping = 1;
    ASSERT_EQ(::sendto(fd.get(), &ping, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self), 1);
    std::this_thread::sleep_for(50ms);
    char got = 0;
    const ReceiveStamp::Received received = ReceiveStamp::receive(fd.get(), &got, 1, 0);
    ASSERT_EQ(received.size, 1);
    ASSERT_TRUE(received.at.has_value());
    EXPECT_LT(ReceiveStamp::since(sent, received.at), 20ms);
}
