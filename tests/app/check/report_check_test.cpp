/*
 * Tests report mode in three parts: parseReportTime reading dates and times, parseCheckOptions
 * requiring --db, --from and --to and a known --format together with --report, and runReportCheck
 * printing stored results as CSV, JSON or HTML. The fixture stores one target whose name holds a
 * comma and quotes, plus 60 ping results one minute apart, five of them timeouts in a row. That
 * lets each format's escaping and the outage arithmetic be checked. runReportCheck takes the
 * current time as its last argument; here it is always one day after kDay. Failures must return 2:
 * a database locked by a window, a missing database file and an output directory that doesn't
 * exist.
 */
#include "app/check/report_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/file_lock.h"
#include "storage/database_manager.h"
#include "tests/support/read_only_mount.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Midnight UTC of the report day. The other times in this file are offsets in seconds from it.
constexpr std::int64_t kDay = 1'765'584'000;  // 2025-12-13T00:00:00Z

TEST(ReportTime, ReadsDatesAndTimes)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> utc;  ///< for texts with Z
        bool valid;
    };
    // 01:02:03 is 3723 seconds after midnight, and 01:02 is 3720. A space may stand in for T.
    // Texts without Z are only checked for validity, not for a value. The invalid cases are a day
    // past the month's end, month 13, another field order, hour 25, trailing characters and an
    // empty string.
    for (const Case& c : {Case{"2025-12-13Z", kDay, true}, Case{"2025-12-13T01:02:03Z", kDay + 3723, true},
                          Case{"2025-12-13T01:02Z", kDay + 3720, true}, Case{"2025-12-13 01:02Z", kDay + 3720, true},
                          Case{"2025-12-13", std::nullopt, true}, Case{"2025-02-31", std::nullopt, false},
                          Case{"2025-13-01", std::nullopt, false}, Case{"13.12.2025", std::nullopt, false},
                          Case{"2025-12-13T25:00", std::nullopt, false}, Case{"2025-12-13x", std::nullopt, false},
                          Case{"", std::nullopt, false}, Case{"2025-12-13T01:02:03junk", std::nullopt, false}}) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseReportTime(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (c.utc) {
            EXPECT_EQ(parsed, c.utc);
        }
    }
}

// A report defaults to csv. Refused: no --db, no --from, an unknown format, a host and service
// given with --report, and --from or --format used without --report.
TEST(ReportOptions, NeedTheirPartsAndKnownFormats)
{
    const auto options = parseCheckOptions({"--report", "--db", "x.db", "--from", "2025-12-01", "--to", "2025-12-02"});
    EXPECT_TRUE(options.report);
    EXPECT_EQ(options.format, "csv");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--report", "--from", "2025-12-01", "--to", "2025-12-02"},
          {"--report", "--db", "x.db", "--to", "2025-12-02"},
          {"--report", "--db", "x.db", "--from", "2025-12-01", "--to", "2025-12-02", "--format", "pdf"},
          {"--report", "--db", "x.db", "--from", "2025-12-01", "--to", "2025-12-02", "host", "icmp"},
          {"--from", "2025-12-01", "host", "icmp"},
          {"--format", "html", "host", "icmp"}}) {
        // Printing bad.size() only tells the failing cases apart in the output.
        EXPECT_THROW(parseCheckOptions(bad), UsageError) << bad.size();
    }
}

class ReportCheck : public testing::Test {
protected:
    // Results 10 to 14 time out with latency -1, and the rest are available at 3 ms. scanned_at
    // runs from kDay to kDay + 3540, all inside the report window.
    void SetUp() override
    {
        // The manager is local to SetUp, so it no longer exists when a test opens the same file.
        DatabaseManager db;
        ASSERT_TRUE(db.open(dbPath));
        ASSERT_TRUE(db.initSchema());
        Target t;
        t.hostname = "web,\"1\"";
        t.group = "dmz";
        t.services.emplace_back("Ping", Protocol::ICMP, 0);
        ASSERT_TRUE(db.saveTarget(t));
        for (int i = 0; i < 60; ++i) {
            ScanResult r;
            r.hostname = t.hostname;
            r.svc_name = "Ping";
            r.protocol = Protocol::ICMP;
            r.status = i >= 10 && i < 15 ? ProbeStatus::Timeout : ProbeStatus::Available;
            r.latency_ms = r.status == ProbeStatus::Available ? 3 : -1;
            r.scanned_at = kDay + i * 60;
            ASSERT_TRUE(db.saveScanResult(r));
        }
    }

    // The window spans the one day that starts at kDay.
    CheckOptions options(const std::string& format) const
    {
        return parseCheckOptions(
            {"--report", "--db", dbPath, "--from", "2025-12-13Z", "--to", "2025-12-14Z", "--format", format});
    }

    TempDir dir;
    // Members are initialised in declaration order, so dir must stay declared above dbPath for the
    // path to exist when it is built.
    std::string dbPath = dir / "tv.db";
};

TEST_F(ReportCheck, PrintsEachFormat)
{
    std::ostringstream csv, json, html, err;
    ASSERT_EQ(runReportCheck(options("csv"), csv, err, kDay + 86400), 0) << err.str();
    EXPECT_EQ(csv.str().substr(0, 5), "host,");
    // CSV wraps the host name in quotes because of its comma and doubles each inner quote.
    EXPECT_NE(csv.str().find("\"web,\"\"1\"\"\",dmz,Ping,"), std::string::npos) << csv.str();
    ASSERT_EQ(runReportCheck(options("json"), json, err, kDay + 86400), 0) << err.str();
    const auto doc = nlohmann::json::parse(json.str());
    const auto& ping = doc["hosts"][0]["services"][0];
    EXPECT_EQ(ping["results"], 60);
    // The five consecutive timeouts count as a single outage, and 5 × 60 seconds gives 300 seconds
    // of downtime.
    EXPECT_EQ(ping["outages"], 1);
    EXPECT_EQ(ping["downtimeSeconds"], 300);
    ASSERT_EQ(runReportCheck(options("html"), html, err, kDay + 86400), 0) << err.str();
    // HTML escapes the quotes as &quot; but leaves the comma alone.
    EXPECT_NE(html.str().find("web,&quot;1&quot;"), std::string::npos);
}

TEST_F(ReportCheck, WritesTheFileInOneStep)
{
    CheckOptions o = options("csv");
    o.reportOutput = dir / "out.csv";
    std::ostringstream out, err;
    ASSERT_EQ(runReportCheck(o, out, err, kDay + 86400), 0) << err.str();
    // With reportOutput set, nothing goes to the stream.
    EXPECT_TRUE(out.str().empty());
    EXPECT_GT(std::filesystem::file_size(o.reportOutput), 100u);
    o.reportOutput = dir / "missing-dir/out.csv";
    // An output path in a directory that doesn't exist fails with 2.
    EXPECT_EQ(runReportCheck(o, out, err, kDay + 86400), 2);
}

TEST_F(ReportCheck, RefusesAWindowsDatabaseAndAMissingFile)
{
    std::ostringstream out, err;
    {
        // Holding the window's lock exclusively makes the report refuse the database. The lock is
        // released at the end of the block, before the missing-file case runs.
        FileLock window(DatabaseManager::windowLockPath(dbPath), FileLock::Mode::Exclusive);
        ASSERT_TRUE(window.acquired());
        EXPECT_EQ(runReportCheck(options("csv"), out, err, kDay + 86400), 2);
        EXPECT_NE(err.str().find("in use by a running Tellurivane window"), std::string::npos);
    }
    CheckOptions o = options("csv");
    o.dbPath = dir / "none.db";
    EXPECT_EQ(runReportCheck(o, out, err, kDay + 86400), 2);
    // A missing database gives 2, and the path must still not exist afterwards.
    EXPECT_FALSE(std::filesystem::exists(o.dbPath)) << "a report must not make a database";
}

// A database on a read-only file system (a backup, a mounted snapshot) is
// reported on as it is.
TEST_F(ReportCheck, ReadsADatabaseOnAReadOnlyMount)
{
    const std::string why = testsupport::ReadOnlyMount::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    // Mounts the fixture directory read-only, so tv.db is reached only through the mount.
    testsupport::ReadOnlyMount mount(dir.path());
    CheckOptions o = options("json");
    o.dbPath = mount.file("tv.db");
    std::ostringstream out, err;
    ASSERT_EQ(runReportCheck(o, out, err, kDay + 86400), 0) << err.str();
    EXPECT_EQ(nlohmann::json::parse(out.str())["hosts"][0]["services"][0]["results"], 60);
}

}  // namespace
