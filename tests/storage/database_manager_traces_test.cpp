// Path traces in the database: a trace and its hops come back as saved, the
// newest of a reason is found, they go with their host and with age.
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Builds a three-hop trace. When reached is false, the third hop keeps only its ttl and sent
// count, so the first test reads it back as a silent hop with icmpType -1.
StoredTrace sample(const std::string& host, TraceReason reason, std::int64_t at, bool reached)
{
    StoredTrace s;
    s.hostname = host;
    s.reason = reason;
    s.startedAt = at;
    TraceResult& t = s.trace;
    t.host = host;
    t.destination = "192.0.2.9";
    t.method = TraceMethod::Udp;
    t.reached = reached;
    // The last responding hop is the last one given an address: hop 3 at the destination when
    // reached, otherwise hop 2.
    t.lastRespondingTtl = reached ? 3 : 2;
    t.lastRespondingAddress = reached ? "192.0.2.9" : "198.51.100.2";
    t.probes = 17;
    t.duration = std::chrono::microseconds(2345678);
    for (int ttl = 1; ttl <= 3; ++ttl) {
        TraceHop h;
        h.ttl = ttl;
        h.sent = 3;
        if (ttl < 3 || reached) {
            h.address = ttl == 3 ? "192.0.2.9" : "198.51.100." + std::to_string(ttl);
            // Hop 1 gets 2 of its 3 probes back and the others get all 3. Timings scale with ttl,
            // so ttl 2 gives min 200, avg 300 and max 600 microseconds.
            h.received = ttl == 1 ? 2 : 3;
            h.minUs = 100 * ttl;
            h.avgUs = 150 * ttl;
            h.maxUs = 300 * ttl;
            h.icmpType = ttl == 3 ? 3 : 11;
            h.icmpCode = ttl == 3 ? 3 : 0;
            h.destination = ttl == 3;
        }
        t.hops.push_back(h);
    }
    return s;
}

class TraceStorage : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a new file in its own temporary directory, so no trace carries over from
        // one test to the next.
        ASSERT_TRUE(db.open(dir.file("t.db")));
        ASSERT_TRUE(db.initSchema());
        // A trace is only stored for a host that is already a target: the second test gets -1 for
        // a host never saved.
        for (const char* host : {"a.example", "b.example"}) {
            Target target;
            target.hostname = host;
            ASSERT_TRUE(db.saveTarget(target));
        }
    }

    TempDir dir;
    DatabaseManager db;
};

}  // namespace

TEST_F(TraceStorage, ATraceComesBackAsSavedAndTheNewestOfAReasonIsFound)
{
    const StoredTrace baseline = sample("a.example", TraceReason::Baseline, 1000, true);
    const StoredTrace outage = sample("a.example", TraceReason::Outage, 2000, false);
    // On success saveTrace returns a positive value, and on refusal it returns -1.
    ASSERT_GT(db.saveTrace(baseline), 0);
    ASSERT_GT(db.saveTrace(outage), 0);

    // With no reason given, the newest trace of any reason wins by startedAt: the outage at 2000
    // over the baseline at 1000.
    const auto newest = db.loadLatestTrace("a.example");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->reason, TraceReason::Outage);
    EXPECT_EQ(newest->startedAt, 2000);
    EXPECT_FALSE(newest->trace.reached);
    EXPECT_EQ(newest->trace.lastRespondingTtl, 2);
    EXPECT_EQ(newest->trace.lastRespondingAddress, "198.51.100.2");
    EXPECT_EQ(newest->trace.method, TraceMethod::Udp);
    EXPECT_EQ(newest->trace.probes, 17);
    EXPECT_EQ(newest->trace.duration, std::chrono::microseconds(2345678));
    ASSERT_EQ(newest->trace.hops.size(), 3u);
    EXPECT_TRUE(newest->trace.hops[2].silent());
    EXPECT_EQ(newest->trace.hops[2].icmpType, -1);

    const auto base = db.loadLatestTrace("a.example", TraceReason::Baseline);
    ASSERT_TRUE(base);
    EXPECT_TRUE(base->trace.reached);
    const TraceHop& first = base->trace.hops[0];
    EXPECT_EQ(first.address, "198.51.100.1");
    EXPECT_EQ(first.received, 2);
    EXPECT_EQ(first.minUs, 100);
    EXPECT_EQ(first.avgUs, 150);
    EXPECT_EQ(first.maxUs, 300);
    EXPECT_EQ(first.icmpType, 11);
    EXPECT_TRUE(base->trace.hops[2].destination);

    // A target with no traces, or a reason never saved, gives an empty result rather than a
    // default trace.
    EXPECT_FALSE(db.loadLatestTrace("b.example"));
    EXPECT_FALSE(db.loadLatestTrace("a.example", TraceReason::Recovery));
}

TEST_F(TraceStorage, TracesGoWithTheirHostAndWithAge)
{
    ASSERT_GT(db.saveTrace(sample("a.example", TraceReason::Outage, 1000, false)), 0);
    ASSERT_GT(db.saveTrace(sample("b.example", TraceReason::Outage, 1000, false)), 0);
    ASSERT_GT(db.saveTrace(sample("b.example", TraceReason::Recovery, 5000, true)), 0);
    // A host that is no target has no traces either.
    EXPECT_EQ(db.saveTrace(sample("gone.example", TraceReason::Outage, 1000, false)), -1);

    // Removing the target takes its trace with it.
    ASSERT_TRUE(db.removeTarget("a.example"));
    EXPECT_FALSE(db.loadLatestTrace("a.example"));

    // Of the two traces left, only b's outage at 1000 is older than the cutoff of 2000, so one is
    // pruned and the recovery at 5000 stays.
    EXPECT_EQ(db.pruneTraces(2000), 1);
    const auto left = db.loadLatestTrace("b.example");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->reason, TraceReason::Recovery);

    RawDb raw(db.path());
    // Nine hops were saved over three traces, and three remain: exactly the hops of the one trace
    // still stored.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM path_trace_hops"), 3) << "hops of deleted traces stay behind";
}
