// The uptime of many hosts at once must give exactly the figures of
// loadHostUptime, whatever time of day the window starts.
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include <random>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Seconds in a day; all times in this file are counted in these units.
constexpr std::int64_t kDay = 86400;

class HostUptimes : public testing::Test {
protected:
    // The database is filled once for the whole suite and only read by its tests, which keeps the
    // 2400 inserts out of each test.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        db = std::make_unique<DatabaseManager>();
        ASSERT_TRUE(db->open(dir->file("uptimes.db")));
        ASSERT_TRUE(db->initSchema());
        // Three hosts over ten days, two services each, results at random
        // times of day; one host without any result.
        std::mt19937 rng(7);
        // Every result falls within days 100 to 109, so a window starting at day 111 sees none of
        // them.
        std::uniform_int_distribution<std::int64_t> when(100 * kDay, 110 * kDay - 1);
        std::uniform_int_distribution<int> outcome(0, 9);
        for (const char* host : {"a", "b", "c"})
            for (const char* svc : {"Ping", "Web"})
                for (int i = 0; i < 400; ++i) {
                    const int o = outcome(rng);
                    // Outcomes 0 to 6 (seven in ten) are Available, and outcomes 7 to 9 become the
                    // enum values 1 to 3.
                    const auto status = o < 7 ? ProbeStatus::Available
                                              : static_cast<ProbeStatus>(o - 6);
                    ASSERT_TRUE(db->saveScanResult(makeResult(host, svc, status, 3, when(rng))));
                }
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of creation, so the database is closed before its directory
        // goes.
        db.reset();
        dir.reset();
    }

    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<DatabaseManager> db;
};

TEST_F(HostUptimes, SameFiguresAsOneHostAtATime)
{
    // "nobody" has no results, which checks the empty case across both calls too.
    const std::vector<std::string> hosts = {"a", "b", "c", "nobody"};
    // Window starts: all time, day boundaries, early and late in a day, the
    // first and last second of a day, after every result.
    const std::int64_t starts[] = {0,
                                   -5,
                                   100 * kDay,
                                   103 * kDay,
                                   103 * kDay + 1,
                                   103 * kDay + 600,
                                   103 * kDay + kDay / 2,
                                   103 * kDay + kDay / 2 + 1,
                                   103 * kDay + kDay - 1,
                                   109 * kDay + 7000,
                                   111 * kDay};
    for (std::int64_t since : starts) {
        SCOPED_TRACE(since);
        // One figure per host comes back, in the order the hosts were given.
        const std::vector<double> many = db->loadHostUptimes(hosts, since);
        ASSERT_EQ(many.size(), hosts.size());
        for (std::size_t i = 0; i < hosts.size(); ++i)
            EXPECT_DOUBLE_EQ(many[i], db->loadHostUptime(hosts[i], since)) << hosts[i];
    }
    // After the last result every host, with or without history, gets -1.0, meaning no figure.
    EXPECT_EQ(db->loadHostUptimes(hosts, 111 * kDay), (std::vector<double>(4, -1.0)));
}

TEST_F(HostUptimes, NoHostsAndNoDatabaseGiveNoFigures)
{
    // An empty host list gives an empty vector. A manager never opened still answers with -1.0 for
    // each host asked.
    EXPECT_TRUE(db->loadHostUptimes({}, 0).empty());
    DatabaseManager closed;
    EXPECT_EQ(closed.loadHostUptimes({"a", "b"}, 5), (std::vector<double>{-1.0, -1.0}));
}

TEST(ReplaceConfiguration, ReplacesAllOrNothing)
{
    TempDir dir;
    DatabaseManager db;
    ASSERT_TRUE(db.open(dir.file("replace.db")));
    ASSERT_TRUE(db.initSchema());
    ASSERT_TRUE(db.seedDefaultServices());
    Target old;
    old.hostname = "old";
    old.services = {Service("Ping", Protocol::ICMP, 0)};
    ASSERT_TRUE(db.saveTarget(old));
    // The size of the seeded catalogue, kept so the failed replacement can be shown to leave it
    // untouched.
    const std::size_t seeded = db.loadServices().size();

    Target good, bad;
    good.hostname = "good";
    good.group = "Lab";
    good.services = {Service("SSH", Protocol::TCP, 22)};
    bad.hostname = "bad";
    const std::vector<Service> catalogue = {Service("SSH", Protocol::TCP, 22),
                                            Service("Web", Protocol::HTTP, 80)};
    {
        RawDb raw(dir.file("replace.db"));
        // The trigger aborts only the insert of "bad", so the replacement fails after "good" and
        // the new catalogue may already have been written.
        ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON targets WHEN NEW.hostname = "
                             "'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    {
        LogCapture log;
        EXPECT_FALSE(db.replaceConfiguration(catalogue, {good, bad}));
    }
    // The failure rolls everything back: the old target and the seeded services are still there.
    ASSERT_EQ(db.loadTargets().size(), 1u);
    EXPECT_EQ(db.loadTargets()[0].hostname, "old");
    EXPECT_EQ(db.loadServices().size(), seeded);

    // On success the stored targets and services are exactly the ones passed in: "old" is gone and
    // the catalogue shrinks to its two entries.
    ASSERT_TRUE(db.replaceConfiguration(catalogue, {good}));
    const auto targets = db.loadTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].hostname, "good");
    EXPECT_EQ(targets[0].group, "Lab");
    ASSERT_EQ(targets[0].services.size(), 1u);
    EXPECT_EQ(db.loadServices().size(), 2u);
}

}  // namespace

// Results inside a maintenance window are kept with their mark and counted as
// maintenance in the roll-up, and no figure of uptime or the statistics sees
// them, whichever path (roll-up, history, both) gives it.
TEST(MaintenanceResults, AreMarkedAndLeftOutOfUptime)
{
    TempDir dir;
    DatabaseManager db;
    ASSERT_TRUE(db.open(dir.file("maintenance.db")));
    ASSERT_TRUE(db.initSchema());
    const std::int64_t day = 200 * kDay;
    // Per day: two answers and one timeout outside, three timeouts inside a window.
    for (std::int64_t d = 0; d < 3; ++d) {
        // Each day's results begin one hour into the day, at 3600 seconds.
        const std::int64_t base = day + d * kDay + 3600;
        ASSERT_TRUE(db.saveScanResult(makeResult("h", "Web", ProbeStatus::Available, 3, base)));
        ASSERT_TRUE(db.saveScanResult(makeResult("h", "Web", ProbeStatus::Available, 3, base + 60)));
        ASSERT_TRUE(db.saveScanResult(makeResult("h", "Web", ProbeStatus::Timeout, -1, base + 120)));
        for (int i = 0; i < 3; ++i) {
            ScanResult inside = makeResult("h", "Web", ProbeStatus::Timeout, -1, base + 180 + i * 60);
            inside.maintenance = true;
            ASSERT_TRUE(db.saveScanResult(inside));
        }
    }
    // Each day counts 2 answers out of 3 results, with the three maintenance timeouts excluded, so
    // the uptime is 200/3, about 66.67 percent.
    const double expected = 200.0 / 3.0;
    EXPECT_NEAR(db.loadHostUptime("h", 0), expected, 1e-9) << "all time, from the roll-up";
    // Half an hour into the first day lies before any result, so this window covers everything but
    // is read from the history rather than the roll-up.
    EXPECT_NEAR(db.loadHostUptime("h", day + 1800), expected, 1e-9) << "a window, from the history";
    // The last start is midday of the first day, after that day's results, so only days two and
    // three count; the ratio is still 2 in 3.
    for (const std::int64_t since : {std::int64_t{0}, day + kDay + 1800, day + kDay / 2})
        EXPECT_NEAR(db.loadHostUptimes({"h"}, since).at(0), expected, 1e-9) << since;
    for (const std::int64_t since : {std::int64_t{0}, day})
        EXPECT_EQ(db.loadServiceStats("h", "Web", since).total, 9) << since;

    // The last result saved is a maintenance timeout, so the latest result still carries its mark.
    const std::vector<ScanResult> latest = db.loadLatestScanResults();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_TRUE(latest[0].maintenance);
    // Closed before RawDb reads the same file directly.
    db.close();

    RawDb raw(dir.file("maintenance.db"));
    // Each daily row reads total/available/timeouts/maintenance: three counted results and the
    // three maintenance ones beside them.
    EXPECT_EQ(raw.text("SELECT group_concat(total || '/' || available || '/' || timeouts || '/' || maintenance, ',') "
                       "FROM scan_daily"),
              "3/2/1/3,3/2/1/3,3/2/1/3");
    // Half of the 18 stored rows carry the maintenance mark.
    EXPECT_EQ(raw.text("SELECT SUM(maintenance) || '/' || COUNT(*) FROM scan_results"), "9/18");
}
