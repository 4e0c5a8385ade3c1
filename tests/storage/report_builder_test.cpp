#include "storage/report_builder.h"

#include <gtest/gtest.h>

#include <limits>

#include "storage/database_manager.h"
#include "storage/report_sql.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

constexpr auto A = ProbeStatus::Available;
constexpr auto T = ProbeStatus::Timeout;
constexpr auto R = ProbeStatus::Refused;
constexpr auto E = ProbeStatus::Error;

constexpr std::int64_t kStart = 1'700'000'000;  // the seeded history begins here
constexpr std::int64_t kMinute = 60;

Target target(const std::string& host, const std::string& group, std::vector<std::string> services)
{
    Target t;
    t.hostname = host;
    t.group = group;
    for (const auto& name : services)
        t.services.emplace_back(name, Protocol::TCP, 80);
    return t;
}

// Three hosts over two days, one result a minute per service: mixed outcomes,
// latencies with microseconds, outages across the range's edges, results of
// a maintenance window, a service that never answers and one without results.
class ReportFigures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        DatabaseManager writer;
        ASSERT_TRUE(writer.open(dir->file("report.db")));
        ASSERT_TRUE(writer.initSchema());
        for (const Target& t : targets())
            ASSERT_TRUE(writer.saveTarget(t));
        std::vector<ScanResult> results;
        for (std::int64_t i = 0; i < 2 * 24 * 60; ++i) {
            const std::int64_t at = kStart + i * kMinute;
            // alpha/Ping: down for 30 minutes every 6 hours, latencies 1.000 to 9.999 ms.
            ScanResult ping = makeResult("alpha", "Ping", i % 360 < 30 ? T : A, -1, at);
            if (ping.status == A) {
                ping.latency_us = 1000 + (i * 7919) % 9000;
                ping.latency_ms = ping.latency_us / 1000;
            }
            results.push_back(ping);
            // alpha/Web: refused now and then, errors in a block, older rows with milliseconds only.
            const ProbeStatus web = i % 97 == 0 ? R : (i >= 1000 && i < 1010) ? E : A;
            results.push_back(makeResult("alpha", "Web", web, web == A ? 20 + i % 13 : -1, at));
            // beta/Ping: in maintenance for the first day's 10th hour (not counted), else up.
            ScanResult beta = makeResult("beta", "Ping", (i / 60) == 9 ? T : A, (i / 60) == 9 ? -1 : 5, at);
            beta.maintenance = (i / 60) == 9;
            results.push_back(beta);
            // gamma/Down: never answers.
            results.push_back(makeResult("gamma", "Down", i % 2 ? T : E, -1, at));
        }
        ASSERT_TRUE(writer.saveScanResults(results) == std::vector<bool>(results.size(), true));
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { ASSERT_TRUE(db.open(dir->file("report.db"))); }

    static std::vector<Target> targets()
    {
        return {target("alpha", "core", {"Ping", "Web"}), target("beta", "edge", {"Ping"}),
                target("gamma", "edge", {"Down", "Unseen"})};
    }

    static std::unique_ptr<TempDir> dir;
    DatabaseManager db;
};

std::unique_ptr<TempDir> ReportFigures::dir;

// Whatever the range, each service's uptime, counts and average latency are
// exactly what the statistics read for it, including the window's own call
// (from a start to the present).
TEST_F(ReportFigures, EqualTheStatisticsQueries)
{
    struct Range {
        const char* name;
        std::int64_t from, to;
    };
    const std::int64_t far = std::numeric_limits<std::int64_t>::max();
    for (const Range& range : {Range{"whole", kStart - 3600, kStart + 3 * 86400},
                               Range{"inside", kStart + 5 * 3600 + 17, kStart + 30 * 3600 + 3},
                               Range{"one hour", kStart + 9 * 3600, kStart + 10 * 3600},
                               Range{"before all", kStart - 86400, kStart},
                               Range{"as the window asks", kStart + 86400, far - 1}}) {
        SCOPED_TRACE(range.name);
        const Report report = ReportBuilder::build(db, targets(), {range.from, range.to, std::nullopt, kStart + 2 * 86400});
        ASSERT_EQ(report.hosts.size(), 3u);
        EXPECT_TRUE(report.complete);
        for (const ReportHost& host : report.hosts) {
            for (const ReportService& s : host.services) {
                SCOPED_TRACE(host.name + "/" + s.name);
                const ServiceStats stats = range.to == far - 1
                                               ? db.loadServiceStats(host.name, s.name, range.from)
                                               : db.loadServiceStatsBetween(host.name, s.name, range.from, range.to);
                EXPECT_EQ(s.results, stats.total);
                EXPECT_EQ(s.available, stats.available);
                EXPECT_EQ(s.latencyAvgUs, stats.latAvgMicros());
                // The outages as the outages window reads them (open ones up to now).
                OutageFilter filter;
                filter.from = range.from;
                filter.to = std::min(range.to, kStart + 2 * 86400);
                filter.hostname = host.name;
                OutageTotals totals;
                for (const OutageTotals& t : db.loadOutageTotals(filter))
                    if (t.svcName == s.name)
                        totals = t;
                EXPECT_EQ(s.outages, filter.to > filter.from ? totals.count : 0);
                EXPECT_EQ(s.downtimeSeconds, filter.to > filter.from ? totals.seconds : 0);
                EXPECT_EQ(s.longestOutageSeconds, filter.to > filter.from ? totals.longestSeconds : 0);
                if (stats.total > 0)
                    EXPECT_DOUBLE_EQ(s.uptime(), static_cast<double>(stats.available) * 100.0 / static_cast<double>(stats.total));
                else
                    EXPECT_LT(s.uptime(), 0.0);
            }
        }
    }
}

TEST_F(ReportFigures, OutagesPercentilesAndGroups)
{
    // The first day: alpha/Ping is down 00:00-00:30, 06:00-06:30, 12:00-12:30, 18:00-18:30.
    const Report day = ReportBuilder::build(db, targets(), {kStart, kStart + 86400, std::nullopt, kStart + 5 * 86400});
    const ReportService& ping = day.hosts[0].services[0];
    EXPECT_EQ(ping.outages, 4);
    EXPECT_EQ(ping.downtimeSeconds, 4 * 30 * kMinute);
    EXPECT_EQ(ping.longestOutageSeconds, 30 * kMinute);
    // 95th percentile by nearest rank of the latencies stored, worked out here from the same values.
    std::vector<std::int64_t> latencies;
    for (std::int64_t i = 0; i < 24 * 60; ++i)
        if (i % 360 >= 30)
            latencies.push_back(1000 + (i * 7919) % 9000);
    std::sort(latencies.begin(), latencies.end());
    EXPECT_EQ(ping.latencyP95Us, latencies[static_cast<std::size_t>(std::ceil(0.95 * latencies.size())) - 1]);

    // The maintenance hour of beta neither counts nor makes an outage.
    const ReportService& beta = day.hosts[1].services[0];
    EXPECT_EQ(beta.results, 23 * 60);
    EXPECT_EQ(beta.outages, 0);
    EXPECT_EQ(beta.latencyP95Us, 5000);

    // gamma/Down is one outage as long as the range; a service without results has none.
    const ReportService& down = day.hosts[2].services[0];
    EXPECT_EQ(down.outages, 1);
    EXPECT_EQ(down.downtimeSeconds, 86400);
    EXPECT_EQ(down.latencyAvgUs, -1);
    EXPECT_EQ(down.latencyP95Us, -1);
    EXPECT_EQ(day.hosts[2].services[1].results, 0);
    EXPECT_EQ(day.hosts[2].services[1].outages, 0);

    // An outage under way at the start counts from there; one open at the end up to now.
    const Report midOutage =
        ReportBuilder::build(db, targets(), {kStart + 6 * 3600 + 10 * kMinute, kStart + 12 * 3600 + 5 * kMinute,
                                             std::string("core"), kStart + 12 * 3600 + 5 * kMinute});
    ASSERT_EQ(midOutage.hosts.size(), 1u);
    EXPECT_EQ(midOutage.hosts[0].name, "alpha");
    EXPECT_EQ(midOutage.hosts[0].services[0].outages, 2);
    EXPECT_EQ(midOutage.hosts[0].services[0].downtimeSeconds, 20 * kMinute + 5 * kMinute);
    EXPECT_EQ(midOutage.hosts[0].services[0].longestOutageSeconds, 20 * kMinute);

    // The timeline holds every result of the host once.
    std::int64_t inTimeline = 0;
    for (const ReportBucket& b : day.hosts[0].timeline)
        inTimeline += b.results;
    EXPECT_EQ(inTimeline, day.hosts[0].services[0].results + day.hosts[0].services[1].results);
    EXPECT_EQ(day.bucketSeconds, 3600);
    EXPECT_EQ(day.hosts[0].timeline.size(), 24u);
}

TEST(ReportBuilderParts, PercentileAndBuckets)
{
    std::vector<std::int64_t> none;
    EXPECT_EQ(ReportBuilder::percentile(none, 95), -1);
    std::vector<std::int64_t> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    EXPECT_EQ(ReportBuilder::percentile(hundred, 95), 95);
    std::vector<std::int64_t> one{7};
    EXPECT_EQ(ReportBuilder::percentile(one, 95), 7);
    std::vector<std::int64_t> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(i * 10);
    EXPECT_EQ(ReportBuilder::percentile(twenty, 95), 190);

    EXPECT_EQ(ReportBuilder::bucketSecondsFor(0, 86400), 3600);
    EXPECT_EQ(ReportBuilder::bucketSecondsFor(0, 7 * 86400), 3 * 3600);
    EXPECT_EQ(ReportBuilder::bucketSecondsFor(0, 30 * 86400), 12 * 3600);
    EXPECT_EQ(ReportBuilder::bucketSecondsFor(0, 365 * 86400), 7 * 86400);
}

TEST(ReportQueries, ReadTheLookupIndexInTimeOrder)
{
    TempDir dir;
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(dir.file("t.db")));
        ASSERT_TRUE(db.initSchema());
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(db.saveScanResult(makeResult("h" + std::to_string(i % 5), "s", A, i, i * 40000)));
    }
    RawDb raw(dir.file("t.db"));
    for (const char* sql : {report_sql::kResults, report_sql::kStatusBefore}) {
        std::string plan;
        for (const auto& row : raw.rows(std::string("EXPLAIN QUERY PLAN ") + sql))
            plan += row.back() + "\n";
        EXPECT_NE(plan.find("USING COVERING INDEX idx_scan_results_lookup"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

}  // namespace
