// The numbered steps of the file's layout: each step is tried on a file with
// rows as the step before left it (step 1 on the oldest layout the program
// reads and on one made by the program just before versions were kept), a
// failing step leaves the file as it was, and a later version's file is only
// read.
#include "storage/schema_migrations.h"

#include <gtest/gtest.h>

#include <map>

#include "storage/database_manager.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

// The oldest layout the program reads: no per-service expected status, no
// details, no summaries, no overrides, no indexes.
constexpr const char* kOldestLayout = R"SQL(
CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '');
CREATE TABLE target_services (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname TEXT NOT NULL,
    svc_name TEXT NOT NULL DEFAULT '', protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE);
CREATE TABLE services (id INTEGER PRIMARY KEY AUTOINCREMENT, svc_name TEXT NOT NULL DEFAULT '',
    protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0,
    UNIQUE(protocol, port));
CREATE TABLE scan_results (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname TEXT NOT NULL, svc_name TEXT NOT NULL,
    protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
    latency_ms INTEGER NOT NULL DEFAULT -1, scanned_at INTEGER NOT NULL);
INSERT INTO targets VALUES ('web.example', '192.0.2.7', 'front');
INSERT INTO target_services (hostname, svc_name, protocol, port) VALUES ('web.example', 'HTTP', 'HTTP', 80);
INSERT INTO services (svc_name, protocol, port, is_default) VALUES ('Ping', 'ICMP', 0, 1), ('HTTP', 'HTTP', 80, 1);
INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at) VALUES
    ('web.example', 'HTTP', 'HTTP', 80, 0, 12, 86400), ('web.example', 'HTTP', 'HTTP', 80, 1, -1, 86460),
    ('web.example', 'HTTP', 'HTTP', 80, 0, 20, 172800);
)SQL";

// What the program made just before versions were kept (its table script,
// then every column it added, then its indexes), with rows; no user_version.
constexpr const char* kUnversionedCurrentLayout = R"SQL(
CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '');
CREATE TABLE target_services (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname TEXT NOT NULL,
    svc_name TEXT NOT NULL DEFAULT '', protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0,
    http_expected_status INTEGER NOT NULL DEFAULT 200,
    FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE);
CREATE INDEX idx_target_services_host ON target_services (hostname);
CREATE TABLE target_http_overrides (hostname TEXT NOT NULL, svc_name TEXT NOT NULL, expected_status INTEGER NOT NULL,
    PRIMARY KEY (hostname, svc_name), FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE);
CREATE TABLE services (id INTEGER PRIMARY KEY AUTOINCREMENT, svc_name TEXT NOT NULL DEFAULT '',
    protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0,
    http_expected_status INTEGER NOT NULL DEFAULT 200, is_default INTEGER NOT NULL DEFAULT 0, UNIQUE(protocol, port));
CREATE TABLE scan_results (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname TEXT NOT NULL, svc_name TEXT NOT NULL,
    protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
    latency_ms INTEGER NOT NULL DEFAULT -1, scanned_at INTEGER NOT NULL, details TEXT NOT NULL DEFAULT '');
CREATE INDEX idx_scan_results_host_time ON scan_results (hostname, scanned_at, status);
CREATE TABLE latest_scan_results (hostname TEXT NOT NULL, svc_name TEXT NOT NULL,
    protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
    latency_ms INTEGER NOT NULL DEFAULT -1, scanned_at INTEGER NOT NULL, details TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (hostname, svc_name));
CREATE TABLE scan_daily (hostname TEXT NOT NULL, svc_name TEXT NOT NULL, day INTEGER NOT NULL,
    total INTEGER NOT NULL DEFAULT 0, available INTEGER NOT NULL DEFAULT 0, timeouts INTEGER NOT NULL DEFAULT 0,
    refused INTEGER NOT NULL DEFAULT 0, errors INTEGER NOT NULL DEFAULT 0, lat_min INTEGER, lat_max INTEGER,
    lat_sum INTEGER NOT NULL DEFAULT 0, lat_count INTEGER NOT NULL DEFAULT 0,
    last_available_at INTEGER NOT NULL DEFAULT 0, last_scanned_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (hostname, svc_name, day));
CREATE INDEX idx_scan_daily_host_day ON scan_daily (hostname, day, total, available);
ALTER TABLE targets ADD COLUMN enabled     INTEGER NOT NULL DEFAULT 1;
ALTER TABLE targets ADD COLUMN scan_period INTEGER NOT NULL DEFAULT 0;
ALTER TABLE targets ADD COLUMN alarm_mode  INTEGER NOT NULL DEFAULT -1;
ALTER TABLE targets ADD COLUMN group_name  TEXT    NOT NULL DEFAULT '';
ALTER TABLE services ADD COLUMN slow_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE target_services ADD COLUMN slow_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE targets ADD COLUMN slow_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE scan_results ADD COLUMN slow INTEGER NOT NULL DEFAULT 0;
ALTER TABLE latest_scan_results ADD COLUMN slow INTEGER NOT NULL DEFAULT 0;
ALTER TABLE scan_daily ADD COLUMN slow INTEGER NOT NULL DEFAULT 0;
ALTER TABLE targets ADD COLUMN address_family INTEGER NOT NULL DEFAULT 0;
ALTER TABLE targets ADD COLUMN tls_warn_days  INTEGER NOT NULL DEFAULT -1;
CREATE INDEX idx_scan_results_lookup ON scan_results (hostname, svc_name, scanned_at, status, latency_ms, slow);
INSERT INTO targets (hostname, ip_address, description, group_name, slow_ms) VALUES ('db.example', '', 'x', 'core', 90);
INSERT INTO target_services (hostname, svc_name, protocol, port) VALUES ('db.example', 'Ping', 'ICMP', 0);
INSERT INTO services (svc_name, protocol, port) VALUES ('Ping', 'ICMP', 0);
INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at, details, slow)
    VALUES ('db.example', 'Ping', 'ICMP', 0, 0, 3, 86400, 'ok', 0);
INSERT INTO latest_scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at, details, slow)
    VALUES ('db.example', 'Ping', 'ICMP', 0, 0, 3, 86400, 'ok', 0);
INSERT INTO scan_daily (hostname, svc_name, day, total, available, lat_min, lat_max, lat_sum, lat_count,
    last_available_at, last_scanned_at) VALUES ('db.example', 'Ping', 1, 1, 1, 3, 3, 3, 1, 86400, 86400);
)SQL";

// The layout before outages were kept, with a service that is down while
// the file is upgraded (its earlier, ended failure is not an outage of the
// file's, the running one is) and a failing host that is no target.
const std::string& versionFiveWithAServiceDown()
{
    // Takes the unversioned layout and adds db.example failures: one at 86430, which the available
    // result at 86440 ends, then a status 2 at 86460 and a status 1 at 86520 with no success
    // after, so that outage is still running. old.example fails too, but it is not in targets.
    // Case 6 expects one open outage starting at 86460, with 2 results and the detail 'gone' of
    // its first, nothing for old.example, and 6 history rows (1 + 5). The string is static so that
    // the c_str() kept in stepCases stays valid.
    static const std::string sql = std::string(kUnversionedCurrentLayout) + R"SQL(
INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at, details, slow) VALUES
    ('db.example', 'Ping', 'ICMP', 0, 1, -1, 86430, 'x1', 0), ('db.example', 'Ping', 'ICMP', 0, 0, 4, 86440, '', 0),
    ('db.example', 'Ping', 'ICMP', 0, 2, -1, 86460, 'gone', 0), ('db.example', 'Ping', 'ICMP', 0, 1, -1, 86520, 'late', 0),
    ('old.example', 'Ping', 'ICMP', 0, 1, -1, 86520, 'left', 0);
UPDATE latest_scan_results SET status = 1, scanned_at = 86520, details = 'late';
INSERT INTO latest_scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at, details, slow)
    VALUES ('old.example', 'Ping', 'ICMP', 0, 1, -1, 86520, 'left', 0);
)SQL";
    return sql;
}

// One case per program step: a file as the step before left it, with rows,
// and what must hold after the upgrade. A new step needs its case here.
struct StepCase {
    // The step under test; its file gets user_version version - 1 before the program opens it.
    int version;
    const char* before;    // SQL that builds the file at version - 1
    const char* check;     // one text over the upgraded file
    // The exact text the check query must return once the program has taken the file to the latest
    // version, so it also holds columns and index entries added by later steps.
    const char* expected;
};
// EveryStepHasACaseAndTheyAreNumberedInOrder demands exactly one case here for each program step,
// so a step added without a case fails there.
const std::vector<StepCase>& stepCases()
{
    // Case 1, traced: the oldest layout's target gains enabled 1 and tls_warn_days -1, and its
    // service gains 200 and 0. Each of the 2 services gets 200 (sum 400), and the 3 results get
    // empty details and slow 0. latest_scan_results takes the last result (status 0 at 172800).
    // scan_daily gets day 1 with 2 results and 1 available (86400 and 86460), and day 2 with 1 of
    // 1 (172800).
    static const std::vector<StepCase> cases = {
        {1, kOldestLayout,
         "SELECT (SELECT group_concat(hostname || '/' || ip_address || '/' || description || '/' || enabled || '/' || "
         "tls_warn_days) FROM targets) || '|' || (SELECT group_concat(svc_name || '/' || http_expected_status || '/' "
         "|| slow_ms) FROM target_services) || '|' || (SELECT COUNT(*) || '/' || SUM(http_expected_status) FROM "
         "services) || '|' || (SELECT group_concat(status || '/' || details || '/' || slow, ',') FROM scan_results) "
         "|| '|' || (SELECT status || '/' || scanned_at FROM latest_scan_results) || '|' || (SELECT "
         "group_concat(day || ':' || total || '/' || available, ',') FROM scan_daily) || '|' || (SELECT COUNT(*) "
         "FROM target_http_overrides) || '|' || (SELECT group_concat(name) FROM "
         "pragma_index_info('idx_scan_results_lookup'))",
         "web.example/192.0.2.7/front/1/-1|HTTP/200/0|2/400|0//0,1//0,0//0|0/172800|1:2/1,2:1/1|0|"
         "hostname,svc_name,scanned_at,status,latency_ms,slow,latency_us,maintenance"},
        // History rows keep their whole milliseconds and read -1 for the
        // microseconds; the latest state and the day's sums get theirs.
        {2, kUnversionedCurrentLayout,
         "SELECT (SELECT group_concat(latency_ms || '/' || latency_us) FROM scan_results) || '|' || (SELECT "
         "latency_ms || '/' || latency_us FROM latest_scan_results) || '|' || (SELECT lat_min_us || '/' || "
         "lat_max_us || '/' || lat_sum_us || '/' || lat_count FROM scan_daily) || '|' || (SELECT "
         "group_concat(name) FROM pragma_index_info('idx_scan_results_lookup'))",
         "3/-1|3/3000|3000/3000/3000/1|hostname,svc_name,scanned_at,status,latency_ms,slow,latency_us,maintenance"},
        // Which failures alarm, the parent and reminders: rows from before
        // read as "the global setting" and "no parent".
        {3, kUnversionedCurrentLayout,
         "SELECT group_concat(hostname || '/' || group_name || '/' || slow_ms || '/' || alarm_on || '/' || parent || "
         "'/' || remind_minutes) || '|' || (SELECT COUNT(*) FROM scan_results) FROM targets",
         "db.example/core/90/-1//-1|1"},
        // The file as the steps before left it, with rows: every old result
        // reads as outside maintenance and every target as without windows.
        {4, kUnversionedCurrentLayout,
         "SELECT (SELECT group_concat(hostname || '/' || maintenance || '/' || slow_ms) FROM targets) || '|' || "
         "(SELECT group_concat(status || '/' || details || '/' || maintenance) FROM scan_results) || '|' || "
         "(SELECT status || '/' || maintenance FROM latest_scan_results) || '|' || (SELECT total || '/' || "
         "available || '/' || maintenance FROM scan_daily) || '|' || (SELECT group_concat(name) FROM "
         "pragma_index_info('idx_scan_results_lookup')) || '|' || (SELECT group_concat(name) FROM "
         "pragma_index_info('idx_scan_results_host_time'))",
         "db.example//90|0/ok/0|0/0|1/1/0|hostname,svc_name,scanned_at,status,latency_ms,slow,latency_us,maintenance|"
         "hostname,scanned_at,status,maintenance"},
        // Rows of the layout before keep their values and read as "no content check, no actions".
        {5, kUnversionedCurrentLayout,
         "SELECT (SELECT group_concat(hostname || '/' || slow_ms || '/[' || actions || ']') FROM targets) || '|' || "
         "(SELECT group_concat(svc_name || '/[' || expect_text || ']/' || expect_absent || '/' || expect_case) FROM "
         "target_services) || '|' || (SELECT group_concat(svc_name || '/[' || expect_text || ']/' || expect_absent "
         "|| '/' || expect_case) FROM services) || '|' || (SELECT COUNT(*) FROM scan_results)",
         "db.example/90/[]|Ping/[]/0/0|Ping/[]/0/0|1"},
        // The running outage is made from the history: its first failed
        // result, its worst outcome so far and how many there were.
        {6, versionFiveWithAServiceDown().c_str(),
         "SELECT (SELECT group_concat(hostname || '/' || svc_name || '/' || started_at || '/' || "
         "COALESCE(ended_at, 'open') || '/' || worst_status || '/' || results || '/' || detail) FROM outages) || '|' "
         "|| (SELECT COUNT(*) FROM scan_results) || '|' || (SELECT group_concat(name) FROM "
         "pragma_index_info('idx_outages_open'))",
         "db.example/Ping/86460/open/1/2/gone|6|hostname,svc_name"},
        // Path traces start empty beside the rows of before, and go with their host.
        {7, kUnversionedCurrentLayout,
         "SELECT (SELECT COUNT(*) FROM path_traces) || '|' || (SELECT COUNT(*) FROM path_trace_hops) || '|' || "
         "(SELECT COUNT(*) FROM scan_results) || '|' || (SELECT group_concat(hostname) FROM targets) || '|' || "
         "(SELECT \"table\" || '/' || on_delete FROM pragma_foreign_key_list('path_traces')) || '|' || "
         "(SELECT \"table\" || '/' || on_delete FROM pragma_foreign_key_list('path_trace_hops'))",
         "0|0|1|db.example|targets/CASCADE|path_traces/CASCADE"},
    };
    return cases;
}

// Everything an upgrade could change, as text: the layout and every row of every table.
std::string dump(RawDb& raw)
{
    // The layout comes first, one line per schema object sorted by name. Then come the rows of
    // each table whose name does not start with sqlite_, columns joined by |, in the order SQLite
    // returns them. Equal dumps mean the same objects, the same SQL text and the same rows.
    std::string out;
    for (auto& row : raw.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
        out += row[0] + "|" + row[1] + "|" + row[2] + "\n";
    for (auto& table : raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                "'sqlite_%' ORDER BY name"))
        for (auto& row : raw.rows("SELECT * FROM " + table[0])) {
            for (auto& col : row)
                out += col + "|";
            out += "\n";
        }
    return out;
}

// The program's steps and more after them, numbered on from its last one
// (whatever numbers they were written with).
int lastProgramStep()
{
    // Needs at least one program step, which EveryStepHasACaseAndTheyAreNumberedInOrder asserts.
    return SchemaMigrations::programSteps().back().version;
}
std::vector<SchemaStep> withSteps(std::vector<SchemaStep> more)
{
    std::vector<SchemaStep> steps = SchemaMigrations::programSteps();
    for (SchemaStep& step : more) {
        // &step - more.data() is the step's index in more. The extras therefore get last + 1, last
        // + 2 and so on, whatever version they were written with; with N program steps, the two
        // extras of FailingStep become N + 1 and N + 2.
        step.version = lastProgramStep() + 1 + static_cast<int>(&step - more.data());
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

// Steps must be numbered 1, 2, 3 and on with no gap, each with exactly one of sql and run set.
TEST(SchemaMigrations, EveryStepHasACaseAndTheyAreNumberedInOrder)
{
    const auto& steps = SchemaMigrations::programSteps();
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].version, static_cast<int>(i) + 1);
        // The two nullness tests compared with != are true only when one pointer is set and the
        // other is null.
        EXPECT_TRUE((steps[i].sql != nullptr) != (steps[i].run != nullptr)) << steps[i].version;
    }
    std::map<int, int> cases;
    // A step with no case reads 0 from the map and one with two cases reads 2; both fail below.
    for (const StepCase& c : stepCases())
        ++cases[c.version];
    for (const SchemaStep& step : steps)
        EXPECT_EQ(cases[step.version], 1) << "step " << step.version << " needs one case in stepCases()";
}

// Each case builds the file at version - 1, lets DatabaseManager open it and upgrade it to the
// latest version, then runs the case's check on a fresh connection.
TEST(SchemaMigrations, EachStepUpgradesAFileWithRowsFromTheStepBefore)
{
    for (const StepCase& c : stepCases()) {
        SCOPED_TRACE(c.version);
        TempDir dir;
        const auto path = dir.file("old.db");
        {
            RawDb raw(path);
            ASSERT_TRUE(raw.exec(c.before)) << raw.lastError();
            // The file as the version before left it: the layout of step 1
            // (or older) with the steps up to this one's on top.
            std::vector<SchemaStep> earlier;
            for (const SchemaStep& step : SchemaMigrations::programSteps())
                if (step.version < c.version)
                    earlier.push_back(step);
            // Cases 1 and 2 need no earlier steps: their SQL already is the file at version 0 (the
            // oldest layout) and at version 1 (the unversioned layout, which fileVersion reads as
            // step 1's). From case 3 on, steps 1 to version - 1 run first, and any outcome but
            // Failed passes.
            if (c.version > 2) {
                ASSERT_NE(SchemaMigrations(earlier).upgrade(raw.handle()).outcome, SchemaMigrations::Outcome::Failed);
            }
            // The number is set even where the upgrade above already set it, so case 1 starts at 0
            // and case 2 at 1, although their files carry no user_version.
            ASSERT_TRUE(raw.exec("PRAGMA user_version = " + std::to_string(c.version - 1) + ";"));
        }
        // Only log lines written while the capture lives are counted, so it is made just before
        // the program opens the file.
        LogCapture log;
        {
            // The scope closes the program's connection before the checks reopen the file.
            DatabaseManager db;
            ASSERT_TRUE(db.open(path));
            EXPECT_TRUE(db.initSchema());
            EXPECT_EQ(db.readOnlyReason(), DatabaseManager::ReadOnlyReason::None);
        }
        EXPECT_EQ(log.count("[ERROR]"), 0) << testing::PrintToString(log.lines());
        // The log must name the version the file came from, here version - 1.
        EXPECT_TRUE(log.has("[INFO]", "Database schema upgraded from version " + std::to_string(c.version - 1)));
        RawDb raw(path);
        EXPECT_EQ(raw.text(c.check), c.expected);
        // latest() of a default SchemaMigrations is the number of the program's last step.
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), SchemaMigrations().latest());
        EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    }
}

// A version 1 file holding one 3 ms Ping result at 86400 is upgraded, then a 210 microsecond
// result is saved on the same day. The old row has no microseconds of its own and counts as 3000.
TEST(SchemaMigrations, MicrosecondsJoinTheMillisecondsOfAVersionOneFile)
{
    TempDir dir;
    const auto path = dir.file("one.db");
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec(kUnversionedCurrentLayout)) << raw.lastError();
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 1;"));
    }
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    // A loopback answer on the day of the stored 3 ms one.
    ScanResult fast;
    fast.hostname = "db.example";
    fast.svc_name = "Ping";
    fast.status = ProbeStatus::Available;
    fast.latency_ms = 0;
    fast.latency_us = 210;
    // 86460 lies on the same day as the stored result at 86400.
    fast.scanned_at = 86400 + 60;
    ASSERT_TRUE(db.saveScanResult(fast));

    struct Case {
        const char* what;
        std::int64_t since;
    };
    // The all-time figures and those since second 1 must agree: min 210, max 3000 and average (210
    // + 3000) / 2 = 1605 microseconds. The min of 0 ms comes from the new row's latency_ms.
    for (const Case& c : {Case{"all time, from the daily sums", 0}, Case{"a window, from the history", 1}}) {
        SCOPED_TRACE(c.what);
        const ServiceStats stats = db.loadServiceStats("db.example", "Ping", c.since);
        EXPECT_EQ(stats.latMin, 0);  // the milliseconds stay as they were
        EXPECT_EQ(stats.latMax, 3);
        EXPECT_EQ(stats.latMinMicros(), 210);
        EXPECT_EQ(stats.latAvgMicros(), 1605);
        EXPECT_EQ(stats.latMaxMicros(), 3000);
    }
    // Newest first: the 210 microsecond row saved above, then the stored 3 ms one.
    const auto recent = db.loadRecentScanResults("db.example", "Ping", 10);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].latencyMicros(), 210);
    EXPECT_EQ(recent[1].latencyMicros(), 3000);  // an old row: its milliseconds
    // One latest row per service, which is now the saved result, with its 0 ms beside 210
    // microseconds.
    const auto latest = db.loadLatestScanResults();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].latency_us, 210);
    EXPECT_EQ(latest[0].latency_ms, 0);
}

// A file with the oldest layout and no user_version is read as version 0 and gets every step. The
// program must then read its target, service, latest result and uptime.
TEST(SchemaMigrations, OldestLayoutIsReadThroughTheProgram)
{
    TempDir dir;
    const auto path = dir.file("old.db");
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec(kOldestLayout)) << raw.lastError();
    }
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    const auto targets = db.loadTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].hostname, "web.example");
    ASSERT_EQ(targets[0].services.size(), 1u);
    EXPECT_EQ(targets[0].services[0].port, 80);
    const auto latest = db.loadLatestScanResults();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].scanned_at, 172800);
    // 2 of the 3 stored results have status 0, which gives 200 / 3 percent.
    EXPECT_DOUBLE_EQ(db.loadHostUptime("web.example", 0), 200.0 / 3);
}

TEST(SchemaMigrations, UnversionedFileOfTheLastLayoutIsRecognisedAndOnlyGetsItsNumber)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    std::string before;
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec(kUnversionedCurrentLayout)) << raw.lastError();
        // fileVersion reads this layout as version 1, where it reads the oldest layout as 0.
        EXPECT_EQ(SchemaMigrations().fileVersion(raw.handle()), 1) << "read as the layout of step 1";
        before = dump(raw);
    }
    LogCapture log;
    {
        // Step 1 alone: the later steps have cases of their own.
        RawDb raw(path);
        // Built from only the program's first step, so the upgrade stops at version 1.
        const SchemaMigrations firstStep(std::vector<SchemaStep>{SchemaMigrations::programSteps().front()});
        EXPECT_EQ(firstStep.upgrade(raw.handle()).outcome, SchemaMigrations::Outcome::Upgraded);
    }
    EXPECT_EQ(log.count("[ERROR]"), 0);
    // No backfill or rebuild log lines appear: step 1 on this layout only writes the number, as
    // the equal dump below confirms.
    EXPECT_FALSE(log.has("[INFO]", "Backfilling"));
    EXPECT_FALSE(log.has("[INFO]", "Rebuilding"));
    {
        RawDb raw(path);
        EXPECT_EQ(dump(raw), before);
        EXPECT_EQ(raw.scalar("PRAGMA user_version"), 1);
    }
    // From there the program's later steps take it on.
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    // The program's connection is closed before RawDb reads the version.
    db.close();
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), SchemaMigrations().latest());
}

TEST(SchemaMigrations, OlderUnversionedLayoutsAreNotTakenForTheLast)
{
    TempDir dir;
    RawDb empty(dir.file("empty.db"));
    // A file with no tables reads as version 0 as well.
    EXPECT_EQ(SchemaMigrations().fileVersion(empty.handle()), 0);
    RawDb oldest(dir.file("oldest.db"));
    ASSERT_TRUE(oldest.exec(kOldestLayout));
    EXPECT_EQ(SchemaMigrations().fileVersion(oldest.handle()), 0);
}

// Each case starts at version 0 or 1 and adds two steps after the program's: one creates the table
// incidents, and one inserts into a table that does not exist.
struct FailingStepCase {
    const char* name;
    int startVersion;  // of the file before the upgrade
    std::vector<SchemaStep> extra;
    // Lets gtest print a case by its name in failure messages.
    friend void PrintTo(const FailingStepCase& c, std::ostream* os) { *os << c.name; }
};

class FailingStep : public testing::TestWithParam<FailingStepCase> {};

TEST_P(FailingStep, LeavesTheFileAsItWas)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        RawDb raw(path);
        // Version 0 uses the oldest layout; any other version uses the unversioned layout.
        ASSERT_TRUE(raw.exec(c.startVersion == 0 ? kOldestLayout : kUnversionedCurrentLayout));
        ASSERT_TRUE(raw.exec("PRAGMA user_version = " + std::to_string(c.startVersion) + ";"));
    }
    std::string before;
    {
        RawDb raw(path);
        before = dump(raw);
    }
    LogCapture log;
    RawDb raw(path);
    // The connection waits up to 2000 ms on a locked database instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(raw.handle(), 2000);
    const SchemaMigrations::Result result = SchemaMigrations(withSteps(c.extra)).upgrade(raw.handle());
    EXPECT_EQ(result.outcome, SchemaMigrations::Outcome::Failed);
    // to staying at the start version means no step was kept, not even the program's own steps
    // that ran before the failing one.
    EXPECT_EQ(result.to, c.startVersion);
    // With N program steps, the failing step is N + 2 after renumbering in withSteps. Its name and
    // SQLite's error text both appear in the log.
    EXPECT_TRUE(log.has("[ERROR]", "failed at step " + std::to_string(lastProgramStep() + 2) + " (a step that fails)"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.has("[ERROR]", "no such table: nowhere; the file was left as it was"));
    EXPECT_EQ(dump(raw), before);
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), c.startVersion);
    // The incidents table from step N + 1 is gone too, so a step that succeeded before the failing
    // one is not kept.
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM sqlite_master WHERE name = 'incidents'"), "0");
}

// The lambda turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStep,
    testing::Values(
        FailingStepCase{"FromTheOldestLayout", 0,
                        {{2, "incidents", "CREATE TABLE incidents (hostname TEXT NOT NULL, began INTEGER NOT NULL);"},
                         {3, "a step that fails", "INSERT INTO nowhere VALUES (1);"}}},
        FailingStepCase{"FromTheLastLayout", 1,
                        {{2, "incidents", "CREATE TABLE incidents (hostname TEXT NOT NULL, began INTEGER NOT NULL);"},
                         {3, "a step that fails", "INSERT INTO nowhere VALUES (1);"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaMigrations, ALaterStepIsOneEntryAndKeepsTheRows)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    RawDb raw(path);
    ASSERT_TRUE(raw.exec(kUnversionedCurrentLayout));
    ASSERT_TRUE(raw.exec("PRAGMA user_version = 1;"));
    // One step whose sql holds three statements: a new table, a new column and a backfill of that
    // column.
    const SchemaMigrations migrations(withSteps(
        {{2, "incidents", "CREATE TABLE incidents (hostname TEXT NOT NULL, began INTEGER NOT NULL);"
                          "ALTER TABLE scan_results ADD COLUMN latency_ns INTEGER;"
                          "UPDATE scan_results SET latency_ns = latency_ms * 1000000 WHERE latency_ms >= 0;"}}));
    LogCapture log;
    const auto result = migrations.upgrade(raw.handle());
    const int last = lastProgramStep() + 1;
    EXPECT_EQ(result.outcome, SchemaMigrations::Outcome::Upgraded);
    EXPECT_TRUE(log.has("[INFO]", "Database schema upgraded from version 1 to " + std::to_string(last)));
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), last);
    // The stored row's 3 ms times 1000000 gives 3000000.
    EXPECT_EQ(raw.text("SELECT hostname || '/' || latency_ns FROM scan_results"), "db.example/3000000");
    // Run again on the upgraded file, there is nothing left to do, and the outcome is Current.
    EXPECT_EQ(migrations.upgrade(raw.handle()).outcome, SchemaMigrations::Outcome::Current);
}

TEST(SchemaMigrations, FileOfALaterVersionIsOnlyRead)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        RawDb raw(path);
        ASSERT_TRUE(raw.exec(kUnversionedCurrentLayout));
        // 99 lies beyond the program's last step, and the extra traces table is one the program's
        // layout does not have.
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 99; CREATE TABLE traces (hop INTEGER);"));
    }
    std::string before;
    {
        RawDb raw(path);
        before = dump(raw);
    }
    LogCapture log;
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(path));
        // initSchema fails with the reason NewerSchema. Yet loadTargets still reads the one
        // target, while saveScanResult and seedDefaultServices refuse to write.
        EXPECT_FALSE(db.initSchema());
        EXPECT_EQ(db.readOnlyReason(), DatabaseManager::ReadOnlyReason::NewerSchema);
        EXPECT_EQ(db.loadTargets().size(), 1u);
        EXPECT_FALSE(db.saveScanResult(makeResult("db.example", "Ping", ProbeStatus::Available, 1, 90000)));
        EXPECT_FALSE(db.seedDefaultServices());
    }
    EXPECT_TRUE(log.has("[WARN]", "The database has schema version 99; this program knows up to " + std::to_string(SchemaMigrations().latest())));
    RawDb raw(path);
    // Nothing changed: the layout, the rows and the number 99 are as they were.
    EXPECT_EQ(dump(raw), before);
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), 99);
}
