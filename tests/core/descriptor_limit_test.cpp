#include "core/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/descriptor_limit.h"

// Started from a desktop session (soft limit 1024), the programs take what
// the hard limit allows, and say so.
TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimit)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max <= 1024)
        GTEST_SKIP() << "hard limit " << before.rlim_max << " leaves nothing to raise";
    net_test::ScopedDescriptorLimit lowered(1024);
    ASSERT_TRUE(lowered.ok());

    const DescriptorLimit limit = raiseDescriptorLimit();
    EXPECT_TRUE(limit.known);
    EXPECT_EQ(limit.before, 1024u);
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(limit.soft, now.rlim_cur);
    EXPECT_GT(now.rlim_cur, 1024u);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(now.rlim_cur, before.rlim_max);
    }

    // Called again, nothing changes.
    const DescriptorLimit again = raiseDescriptorLimit();
    EXPECT_EQ(again.before, again.soft);
    EXPECT_EQ(again.soft, now.rlim_cur);
}
