// The tally must give loadHostUptime's figures call after call while the
// window moves on and new results arrive.
#include "storage/uptime_tally.h"

#include <gtest/gtest.h>

#include <random>

#include "storage/database_manager.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

constexpr std::int64_t kDay = 86400;

class UptimeTallyTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(dir.file("tally.db")));
        ASSERT_TRUE(db.initSchema());
    }

    // count results of random hosts and services at random times in [from, to).
    void record(int count, std::int64_t from, std::int64_t to)
    {
        std::uniform_int_distribution<std::int64_t> when(from, to - 1);
        std::uniform_int_distribution<int> pick(0, 9);
        for (int i = 0; i < count; ++i) {
            const int roll = pick(rng);
            ASSERT_TRUE(db.saveScanResult(makeResult(hosts[roll % 3], roll < 5 ? "Ping" : "Web",
                                                     roll < 7 ? ProbeStatus::Available
                                                              : ProbeStatus::Timeout,
                                                     3, when(rng))));
        }
    }

    void expectSameAsOneByOne(UptimeTally& tally, std::int64_t since, std::int64_t now)
    {
        const std::vector<double> got = tally.uptimes(db, hosts, since, now);
        ASSERT_EQ(got.size(), hosts.size());
        for (std::size_t i = 0; i < hosts.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], db.loadHostUptime(hosts[i], since))
                << hosts[i] << " since " << since << " now " << now;
    }

    TempDir dir;
    DatabaseManager db;
    std::mt19937 rng{11};
    std::vector<std::string> hosts{"a", "b", "c", "silent"};
};

TEST_F(UptimeTallyTest, MovingWindowsWithNewResultsMatchTheDirectQuery)
{
    const std::int64_t start = 200 * kDay + 3600;
    record(500, start - 9 * kDay, start);
    UptimeTally week, day, all;
    std::int64_t now = start;
    // Steps of a minute, of hours, and across midnight, with results arriving
    // meanwhile - some of them late, a little before now.
    const std::int64_t steps[] = {60, 60, 3600, 7 * 3600, 59, 600, 12 * 3600, 601, kDay, 61, 3 * kDay};
    for (std::int64_t step : steps) {
        SCOPED_TRACE(step);
        const std::int64_t before = now;
        now += step;
        record(40, before, now);
        record(5, now - UptimeTally::kSettleSeconds / 2, now);
        expectSameAsOneByOne(week, now - 7 * kDay, now);
        expectSameAsOneByOne(day, now - kDay, now);
        expectSameAsOneByOne(all, 0, now);
    }
}

TEST_F(UptimeTallyTest, AWindowThatMovesBackOrNewHostsAreCountedAfresh)
{
    const std::int64_t now = 300 * kDay + 5000;
    record(300, now - 10 * kDay, now);
    UptimeTally tally;
    expectSameAsOneByOne(tally, now - 3 * kDay, now);
    expectSameAsOneByOne(tally, now - 5 * kDay - 77, now);
    expectSameAsOneByOne(tally, now - 5 * kDay + 3 * 3600, now);
    hosts = {"c", "a"};
    expectSameAsOneByOne(tally, now - 5 * kDay + 3 * 3600, now);
    // A start exactly on midnight has no partial day.
    expectSameAsOneByOne(tally, (now / kDay - 4) * kDay, now);
}

}  // namespace
