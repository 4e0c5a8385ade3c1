#include "storage/database_manager.h"
#include "storage/schema_migrations.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/service_catalogue.h"
#include "storage/schema_migrations.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Lists schema objects of one type, sorted by name. SQLite's own sqlite_ objects, such as
// sqlite_sequence created for AUTOINCREMENT tables, are left out.
std::vector<std::string> names(RawDb& raw, const std::string& type)
{
    std::vector<std::string> out;
    for (auto& row : raw.rows("SELECT name FROM sqlite_master WHERE type = '" + type +
                              "' AND name NOT LIKE 'sqlite_%' ORDER BY name"))
        out.push_back(row[0]);
    return out;
}

// Columns come in declaration order (cid), so the expected lists also check where added columns
// land.
std::vector<std::string> columns(RawDb& raw, const std::string& table)
{
    std::vector<std::string> out;
    for (auto& row : raw.rows("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"))
        out.push_back(row[0]);
    return out;
}

// Everything a start could change, as text, for before/after comparisons.
std::string dump(RawDb& raw)
{
    // Collects every row of the schema and of each data table, with columns joined by "|" and rows
    // by newlines. The schema rows include each object's CREATE text, so a changed index or column
    // shows up as a difference.
    std::string out;
    for (const char* sql : {"SELECT type, name, sql FROM sqlite_master ORDER BY name",
                            "SELECT * FROM services ORDER BY id", "SELECT * FROM targets",
                            "SELECT * FROM target_services", "SELECT * FROM target_http_overrides",
                            "SELECT * FROM scan_results",
                            "SELECT * FROM latest_scan_results", "SELECT * FROM scan_daily"})
        for (auto& row : raw.rows(sql)) {
            for (auto& col : row)
                out += col + "|";
            out += "\n";
        }
    return out;
}

// The version the migrations end at. It is used in expected log lines and compared with
// user_version.
std::string latestVersion()
{
    return std::to_string(SchemaMigrations().latest());
}

// The start sequence under test. A failed ASSERT inside this void helper returns from the helper
// only.
void startUp(DatabaseManager& db, const std::string& path)
{
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    ASSERT_TRUE(db.seedDefaultServices());
}

}  // namespace

TEST(DatabaseSchema, NewFileGetsAllTablesIndexesAndSeededCatalogue)
{
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    LogCapture log;
    {
        DatabaseManager db;
        // Leaving the block destroys db, which logs "Database closed", the last expected line.
        startUp(db, path);
    }
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Database opened: " + path, "Database schema created (version " + latestVersion() + ")",
                                        "Default services seeded", "Database closed"}));

    RawDb raw(path);
    EXPECT_EQ(names(raw, "table"),
              (std::vector<std::string>{"latest_scan_results", "outages", "path_trace_hops", "path_traces",
                                        "scan_daily", "scan_results",
                                        "services", "target_http_overrides", "target_services",
                                        "targets"}));
    EXPECT_EQ(names(raw, "index"),
              (std::vector<std::string>{"idx_outages_host_time", "idx_outages_open", "idx_path_traces_host",
                                        "idx_scan_daily_host_day",
                                        "idx_scan_results_host_time",
                                        "idx_scan_results_lookup", "idx_target_services_host"}));
    // The same full column lists are expected again in ShortHistoryIndexesAreRebuiltOnce after an
    // upgrade.
    EXPECT_EQ(raw.text("SELECT group_concat(name) FROM pragma_index_info('idx_scan_results_lookup')"),
              "hostname,svc_name,scanned_at,status,latency_ms,slow,latency_us,maintenance");
    EXPECT_EQ(raw.text("SELECT group_concat(name) FROM "
                       "pragma_index_info('idx_scan_results_host_time')"),
              "hostname,scanned_at,status,maintenance");
    EXPECT_EQ(columns(raw, "targets"),
              (std::vector<std::string>{"hostname", "ip_address", "description", "enabled",
                                        "scan_period", "alarm_mode", "group_name", "slow_ms",
                                        "address_family", "tls_warn_days", "alarm_on", "parent",
                                        "remind_minutes", "maintenance", "actions"}));
    // The file must be in WAL mode and carry the latest migration as user_version. auto_vacuum 2
    // is SQLite's incremental mode.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text("PRAGMA user_version"), latestVersion());
    EXPECT_EQ(raw.text("PRAGMA auto_vacuum"), "2") << "pruned history can be given back to the disk";

    auto seeded = raw.rows("SELECT svc_name, protocol, port, http_expected_status, is_default "
                           "FROM services ORDER BY id");
    const auto catalogue = defaultServiceCatalogue();
    // The size is asserted first because the loop reads seeded by the catalogue's positions in id
    // order. Every seeded entry expects http_expected_status 200.
    ASSERT_EQ(seeded.size(), 16u);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(catalogue[i].name);
        EXPECT_EQ(seeded[i], (std::vector<std::string>{
                                 catalogue[i].name, toString(catalogue[i].protocol),
                                 std::to_string(catalogue[i].port), "200",
                                 catalogue[i].isDefault ? "1" : "0"}));
    }
    // Position 7 is "HTTP Probe", seeded but not a default. Position 15 is the last entry.
    EXPECT_EQ(seeded[7][0], "HTTP Probe");
    EXPECT_EQ(seeded[7][4], "0");
    EXPECT_EQ(seeded[15][0], "IKEv2 NAT-T");
}

TEST(DatabaseSchema, SecondStartChangesNothing)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    std::string first;
    {
        DatabaseManager db;
        startUp(db, path);
        // One saved result puts history and summary rows into the dump as well.
        db.saveScanResult(makeResult("h", "s", ProbeStatus::Available, 5, 1000));
    }
    {
        RawDb raw(path);
        first = dump(raw);
    }
    {
        LogCapture log;
        DatabaseManager db;
        startUp(db, path);
        // initSchema and seeding run a second time on the same open connection, on top of the
        // start itself.
        ASSERT_TRUE(db.initSchema());
        ASSERT_TRUE(db.seedDefaultServices());
        EXPECT_EQ(log.count("[ERROR]"), 0);
        // The summaries are not empty, so no backfill may run.
        EXPECT_FALSE(log.has("[INFO]", "Backfilling"));
    }
    RawDb raw(path);
    // Every schema and data row must be as it was after the first start.
    EXPECT_EQ(dump(raw), first);
}

TEST(DatabaseSchema, ShortHistoryIndexesAreRebuiltOnce)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        DatabaseManager db;
        startUp(db, path);
        // 20 Available results spread over h0, h1 and h2 by i % 3, with latency i and times 0 to
        // 1900 in steps of 100.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(db.saveScanResult(
                makeResult("h" + std::to_string(i % 3), "s", ProbeStatus::Available, i, i * 100)));
        RawDb raw(path);
        // A file made before versions were kept, with the shorter indexes.
        ASSERT_TRUE(raw.exec(
            "PRAGMA user_version = 0; DROP INDEX idx_scan_results_lookup; DROP INDEX idx_scan_results_host_time;"
            "CREATE INDEX idx_scan_results_lookup ON scan_results (hostname, svc_name, scanned_at);"
            "CREATE INDEX idx_scan_results_host_time ON scan_results (hostname, scanned_at);"));
    }
    {
        LogCapture log;
        DatabaseManager db;
        startUp(db, path);
        // user_version 0 makes the upgrade run and rebuild both indexes with their full column
        // lists.
        EXPECT_TRUE(log.has("[INFO]", "Rebuilding index idx_scan_results_lookup..."));
        EXPECT_TRUE(log.has("[INFO]", "Rebuilding index idx_scan_results_host_time..."));
        EXPECT_EQ(log.count("[ERROR]"), 0) << testing::PrintToString(log.lines());
        // h1 gets i = 1, 4, …, 19, all Available, so its uptime is 100.
        EXPECT_DOUBLE_EQ(db.loadHostUptime("h1", 1), 100.0);
    }
    {
        LogCapture log;
        DatabaseManager db;
        startUp(db, path);
        // The third start finds the version current and rebuilds nothing.
        EXPECT_FALSE(log.has("[INFO]", "Rebuilding"));
    }
    RawDb raw(path);
    EXPECT_EQ(raw.text("SELECT group_concat(name) FROM pragma_index_info('idx_scan_results_lookup')"),
              "hostname,svc_name,scanned_at,status,latency_ms,slow,latency_us,maintenance");
    EXPECT_EQ(raw.text("SELECT group_concat(name) FROM "
                       "pragma_index_info('idx_scan_results_host_time')"),
              "hostname,scanned_at,status,maintenance");
    // After the rebuild the file passes integrity_check and keeps all 20 rows.
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 20);
}

TEST(DatabaseSchema, SeedingKeepsRenamedEntriesAndRestoresDeletedOnes)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        DatabaseManager db;
        startUp(db, path);
    }
    {
        RawDb raw(path);
        // The entry for TCP port 22 is edited in place, both its name and its expected status, and
        // the next seeding must keep the edit. The deleted entry must come back, not marked as a
        // default.
        ASSERT_TRUE(raw.exec("UPDATE services SET svc_name = 'Secure Shell', "
                             "http_expected_status = 301 WHERE protocol = 'TCP' AND port = 22"));
        ASSERT_TRUE(raw.exec("DELETE FROM services WHERE svc_name = 'HTTP Probe'"));
    }
    {
        DatabaseManager db;
        startUp(db, path);
    }
    RawDb raw(path);
    EXPECT_EQ(raw.text("SELECT svc_name || '/' || http_expected_status FROM services "
                       "WHERE protocol = 'TCP' AND port = 22"),
              "Secure Shell/301");
    EXPECT_EQ(raw.text("SELECT is_default FROM services WHERE svc_name = 'HTTP Probe' "
                       "AND protocol = 'HTTP' AND port = 80"),
              "0");
    // Still 16 rows, so the renamed entry was not seeded a second time.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM services"), 16);
}

struct MigrationCase {
    const char* name;
    const char* oldSchema;  // an older file: tables as an earlier version left them
    const char* check;      // query over the upgraded file
    const char* expected;
    friend void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }
};

class DatabaseMigration : public testing::TestWithParam<MigrationCase> {};

// Builds the older schema on an empty file, writes it with RawDb, upgrades it with startUp and
// checks one query's result.
TEST_P(DatabaseMigration, OlderFileGetsMissingColumnsWithDefaults)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir.file("old.db");
    {
        RawDb raw(path);
        // The older schema runs on an empty file, before DatabaseManager has touched it.
        ASSERT_TRUE(raw.exec(c.oldSchema)) << raw.lastError();
    }
    LogCapture log;
    {
        DatabaseManager db;
        startUp(db, path);
    }
    EXPECT_EQ(log.count("[ERROR]"), 0);
    RawDb raw(path);
    EXPECT_EQ(raw.text(c.check), c.expected);
}

// TargetsWithoutLaterColumns expects enabled 1, scan_period 0, alarm_mode -1 and an empty group,
// shown between brackets so the empty value is visible. HistoryWithoutDetails gets
// latest_scan_results built from its history, with both details empty. In ResultsWithoutSlowFlag
// the row's default status 0 is Available, so the daily row counts 1 available, slow is 0 in every
// table, and the five-column index gains the full column list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseMigration,
    testing::Values(
        MigrationCase{"TargetsWithoutLaterColumns",
                      "CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL "
                      "DEFAULT '', description TEXT NOT NULL DEFAULT '');"
                      "INSERT INTO targets VALUES ('a', '10.0.0.1', 'old');",
                      "SELECT hostname || '|' || ip_address || '|' || description || '|' || "
                      "enabled || '|' || scan_period || '|' || alarm_mode || '|[' || group_name "
                      "|| ']' FROM targets",
                      "a|10.0.0.1|old|1|0|-1|[]"},
        // Before targets could be pinned to a family or warn of their own.
        MigrationCase{"TargetsWithoutFamilyOrCertificateWarning",
                      "CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL "
                      "DEFAULT '', description TEXT NOT NULL DEFAULT '', enabled INTEGER NOT NULL "
                      "DEFAULT 1, scan_period INTEGER NOT NULL DEFAULT 0, alarm_mode INTEGER NOT "
                      "NULL DEFAULT -1, group_name TEXT NOT NULL DEFAULT '');"
                      "INSERT INTO targets (hostname, description) VALUES ('a', 'kept');",
                      "SELECT description || '|' || address_family || '|' || tls_warn_days FROM targets",
                      "kept|0|-1"},
        MigrationCase{"CatalogueWithoutExpectedStatus",
                      "CREATE TABLE services (id INTEGER PRIMARY KEY AUTOINCREMENT, svc_name TEXT "
                      "NOT NULL DEFAULT '', protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER "
                      "NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0, "
                      "UNIQUE(protocol, port));"
                      "INSERT INTO services (svc_name, protocol, port) VALUES ('Web', 'HTTP', 8080);",
                      "SELECT http_expected_status FROM services WHERE port = 8080", "200"},
        MigrationCase{"TargetServicesWithoutExpectedStatus",
                      "CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL "
                      "DEFAULT '', description TEXT NOT NULL DEFAULT '');"
                      "CREATE TABLE target_services (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "hostname TEXT NOT NULL, svc_name TEXT NOT NULL DEFAULT '', protocol TEXT "
                      "NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0, FOREIGN KEY "
                      "(hostname) REFERENCES targets(hostname) ON DELETE CASCADE);"
                      "INSERT INTO targets (hostname) VALUES ('a');"
                      "INSERT INTO target_services (hostname, svc_name, protocol, port) "
                      "VALUES ('a', 'Web', 'HTTPS', 443);",
                      "SELECT http_expected_status FROM target_services", "200"},
        MigrationCase{"HistoryWithoutDetails",
                      "CREATE TABLE scan_results (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname "
                      "TEXT NOT NULL, svc_name TEXT NOT NULL, protocol TEXT NOT NULL DEFAULT "
                      "'ICMP', port INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT "
                      "0, latency_ms INTEGER NOT NULL DEFAULT -1, scanned_at INTEGER NOT NULL);"
                      "INSERT INTO scan_results (hostname, svc_name, scanned_at) "
                      "VALUES ('a', 'Ping', 100);",
                      "SELECT '[' || s.details || '][' || l.details || ']' FROM scan_results s, "
                      "latest_scan_results l",
                      "[][]"},
        // A file from before overrides were stored: its targets and services
        // stay as they are, and an override can be stored for them.
        MigrationCase{"TargetsWithoutStoredOverrides",
                      "CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL "
                      "DEFAULT '', description TEXT NOT NULL DEFAULT '', enabled INTEGER NOT NULL "
                      "DEFAULT 1, scan_period INTEGER NOT NULL DEFAULT 0, alarm_mode INTEGER NOT "
                      "NULL DEFAULT -1, group_name TEXT NOT NULL DEFAULT '');"
                      "CREATE TABLE target_services (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "hostname TEXT NOT NULL, svc_name TEXT NOT NULL DEFAULT '', protocol TEXT "
                      "NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0, "
                      "http_expected_status INTEGER NOT NULL DEFAULT 200, FOREIGN KEY "
                      "(hostname) REFERENCES targets(hostname) ON DELETE CASCADE);"
                      "INSERT INTO targets (hostname, description) VALUES ('a', 'kept');"
                      "INSERT INTO target_services (hostname, svc_name, protocol, port) "
                      "VALUES ('a', 'Login', 'HTTPS', 443);",
                      "SELECT (SELECT description FROM targets) || '|' || (SELECT svc_name FROM "
                      "target_services) || '|' || (SELECT COUNT(*) FROM target_http_overrides)",
                      "kept|Login|0"},
        // Results recorded before slow answers were told apart: none of them
        // was slow, and every table gets the column.
        MigrationCase{"ResultsWithoutSlowFlag",
                      "CREATE TABLE scan_results (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname "
                      "TEXT NOT NULL, svc_name TEXT NOT NULL, protocol TEXT NOT NULL DEFAULT "
                      "'ICMP', port INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT "
                      "0, latency_ms INTEGER NOT NULL DEFAULT -1, scanned_at INTEGER NOT NULL, "
                      "details TEXT NOT NULL DEFAULT '');"
                      "CREATE INDEX idx_scan_results_lookup ON scan_results (hostname, svc_name, "
                      "scanned_at, status, latency_ms);"
                      "INSERT INTO scan_results (hostname, svc_name, latency_ms, scanned_at) "
                      "VALUES ('a', 'Ping', 900, 100);",
                      "SELECT s.slow || '|' || l.slow || '|' || d.slow || '|' || d.available || '|' || "
                      "(SELECT group_concat(name) FROM pragma_index_info('idx_scan_results_lookup')) "
                      "FROM scan_results s, latest_scan_results l, scan_daily d",
                      "0|0|0|1|hostname,svc_name,scanned_at,status,latency_ms,slow,latency_us,maintenance"},
        MigrationCase{"ThresholdsDefaultToNone",
                      "CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT NOT NULL "
                      "DEFAULT '', description TEXT NOT NULL DEFAULT '');"
                      "CREATE TABLE target_services (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "hostname TEXT NOT NULL, svc_name TEXT NOT NULL DEFAULT '', protocol TEXT "
                      "NOT NULL DEFAULT 'ICMP', port INTEGER NOT NULL DEFAULT 0);"
                      "CREATE TABLE services (id INTEGER PRIMARY KEY AUTOINCREMENT, svc_name TEXT "
                      "NOT NULL DEFAULT '', protocol TEXT NOT NULL DEFAULT 'ICMP', port INTEGER "
                      "NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0, "
                      "UNIQUE(protocol, port));"
                      "INSERT INTO targets (hostname) VALUES ('a');"
                      "INSERT INTO target_services (hostname, svc_name, protocol, port) "
                      "VALUES ('a', 'Web', 'TCP', 80);"
                      "INSERT INTO services (svc_name, protocol, port) VALUES ('Web', 'TCP', 8080);",
                      "SELECT (SELECT slow_ms FROM targets) || '|' || (SELECT slow_ms FROM "
                      "target_services) || '|' || (SELECT slow_ms FROM services WHERE port = 8080)",
                      "0|0|0"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A history written by hand, with ties, late results, unmeasured and failed
// probes and a day boundary.
const std::vector<ScanResult>& historyFixture()
{
    // Nine results. a/Ping crosses the day boundary at 86400, with an unmeasured Available and a
    // Refused that carries a latency. a/Web's Available at 80000 is written after a later-dated
    // Error, so it is the latest. b/Ping holds two identical results.
    static const std::vector<ScanResult> results = {
        makeResult("a", "Ping", ProbeStatus::Available, 25, 86390, "first"),
        makeResult("a", "Ping", ProbeStatus::Available, 40, 86395),
        makeResult("a", "Ping", ProbeStatus::Timeout, -1, 86399),
        makeResult("a", "Ping", ProbeStatus::Available, -1, 86400),
        makeResult("a", "Ping", ProbeStatus::Refused, 3, 86500, "refused"),
        makeResult("a", "Web", ProbeStatus::Error, -1, 90000, "tls"),
        makeResult("a", "Web", ProbeStatus::Available, 12, 80000),  // dated earlier, written last
        makeResult("b", "Ping", ProbeStatus::Available, 7, 200000, "tie"),
        makeResult("b", "Ping", ProbeStatus::Available, 7, 200000, "tie"),
    };
    return results;
}

std::string insertHistorySql()
{
    // Writes the fixture straight into scan_results as SQL text, with protocol TCP, port 80 and
    // the status as its number. Values are pasted between quotes, so the fixture's strings must
    // hold no quote.
    std::string sql;
    for (const auto& r : historyFixture())
        sql += "INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, "
               "scanned_at, details) VALUES ('" + r.hostname + "', '" + r.svc_name + "', 'TCP', "
               "80, " + std::to_string(static_cast<int>(r.status)) + ", " +
               std::to_string(r.latency_ms) + ", " + std::to_string(r.scanned_at) + ", '" +
               r.details + "');";
    return sql;
}

}  // namespace

TEST(DatabaseBackfill, SummariesRebuiltFromHistoryMatchRecordedOnes)
{
    TempDir dir;
    const auto recordedPath = dir.file("recorded.db");
    const auto oldPath = dir.file("old.db");
    {
        DatabaseManager db;
        // The reference file is filled by normal saves, which write the summaries as they go.
        startUp(db, recordedPath);
        for (const auto& r : historyFixture())
            ASSERT_TRUE(db.saveScanResult(r));
    }
    {
        // An older file: the history only, without the summary tables.
        DatabaseManager db;
        startUp(db, oldPath);
        RawDb raw(oldPath);
        // With user_version 0 and no summary tables, the next start recreates both tables and
        // fills them from the history alone.
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 0; DROP TABLE latest_scan_results; DROP TABLE scan_daily;" +
                             insertHistorySql()));
    }
    LogCapture log;
    {
        DatabaseManager db;
        startUp(db, oldPath);
    }
    EXPECT_TRUE(log.has("[INFO]", "Backfilling latest_scan_results from scan history..."));
    EXPECT_TRUE(log.has("[INFO]", "Backfilling scan_daily from scan history..."));
    EXPECT_EQ(log.count("[ERROR]"), 0);

    RawDb recorded(recordedPath);
    RawDb rebuilt(oldPath);
    const char* daily = "SELECT * FROM scan_daily ORDER BY hostname, svc_name, day";
    // Row for row, including a/Web's latest being the result written last and b's two identical
    // results.
    EXPECT_EQ(rebuilt.rows(daily), recorded.rows(daily));
    const char* latest = "SELECT * FROM latest_scan_results ORDER BY hostname, svc_name";
    EXPECT_EQ(rebuilt.rows(latest), recorded.rows(latest));
    // Three rows: a/Ping, a/Web and b/Ping.
    EXPECT_EQ(rebuilt.scalar("SELECT COUNT(*) FROM latest_scan_results"), 3);
}

TEST(DatabaseBackfill, EachSummaryIsRebuiltOnlyWhenItIsEmpty)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        DatabaseManager db;
        startUp(db, path);
        ASSERT_TRUE(db.saveScanResult(makeResult("a", "Ping", ProbeStatus::Available, 5, 100)));
        RawDb raw(path);
        // A file of a version that had no roll-up yet.
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 0; DELETE FROM scan_daily;"));
    }
    LogCapture log;
    {
        DatabaseManager db;
        startUp(db, path);
    }
    // latest_scan_results still has a row, so it is left alone. Only the emptied scan_daily is
    // rebuilt, from the single result, which gives total 1.
    EXPECT_FALSE(log.has("[INFO]", "Backfilling latest_scan_results"));
    EXPECT_TRUE(log.has("[INFO]", "Backfilling scan_daily"));
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT total FROM scan_daily"), 1);
}

TEST(DatabaseBackfill, FailureLeavesTheFileAsItWasAndReadable)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        RawDb raw(path);
        // A summary table left behind in a shape the backfill cannot fill.
        ASSERT_TRUE(raw.exec("CREATE TABLE latest_scan_results (hostname TEXT, svc_name TEXT);"));
    }
    {
        DatabaseManager db;
        startUp(db, path);
        // The odd summary table makes recording fail as a whole.
        EXPECT_FALSE(db.saveScanResult(makeResult("a", "Ping", ProbeStatus::Available, 5, 100)));
        RawDb raw(path);
        // Going back to version 0 with history makes the next start run step 1, whose backfill
        // meets the two-column table.
        ASSERT_TRUE(raw.exec("PRAGMA user_version = 0;" + insertHistorySql()));
    }
    LogCapture log;
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    EXPECT_FALSE(db.initSchema());
    EXPECT_TRUE(log.has("[ERROR]", "Database upgrade from schema version 0 to " + latestVersion() +
                                   " failed at step 1 (tables, columns, "
                                   "indexes and summaries of files made before versions were kept): table "
                                   "latest_scan_results has no column named protocol; the file was left as it was"))
        << testing::PrintToString(log.lines());
    // After the failure the manager reports why it no longer writes.
    EXPECT_EQ(db.readOnlyReason(), DatabaseManager::ReadOnlyReason::UpgradeFailed);
    // Host a has 7 fixture results, of which 4 are Available (86390, 86395, 86400 and a/Web at
    // 80000). 4 / 7 × 100 = 400/7.
    EXPECT_DOUBLE_EQ(db.loadHostUptime("a", 1), 400.0 / 7) << "the history is still read";
    EXPECT_FALSE(db.saveScanResult(makeResult("a", "Ping", ProbeStatus::Available, 5, 100)));
    db.close();
    RawDb raw(path);
    // Both summaries are still empty, the 9 history rows are intact and user_version is still 0:
    // the whole step was undone.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM latest_scan_results"), 0);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_daily"), 0) << "the daily backfill went back with the rest";
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), static_cast<long long>(historyFixture().size()));
    EXPECT_EQ(raw.text("PRAGMA user_version"), "0");
}

TEST(DatabaseSchema, FailingTableScriptStopsBeforeMigrations)
{
    TempDir dir;
    const auto path = dir.file("t.db");
    {
        RawDb raw(path);
        // A view named scan_results makes index creation fail inside the table script. targets is
        // an older three-column table.
        ASSERT_TRUE(raw.exec("CREATE TABLE targets (hostname TEXT PRIMARY KEY, ip_address TEXT "
                             "NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '');"
                             "CREATE VIEW scan_results AS SELECT 1 AS hostname;"));
    }
    LogCapture log;
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    EXPECT_FALSE(db.initSchema());
    EXPECT_TRUE(log.has("[ERROR]", "Database upgrade from schema version 0 to " + latestVersion() + " failed at step 1"));
    EXPECT_TRUE(log.has("[ERROR]", "views may not be indexed; the file was left as it was"));
    // No schema message is logged, so the upgrade did not report success.
    EXPECT_FALSE(log.has("[INFO]", "Database schema"));
    EXPECT_EQ(db.readOnlyReason(), DatabaseManager::ReadOnlyReason::UpgradeFailed);
    db.close();
    RawDb raw(path);
    // Still three columns, so no column added to targets by the failed step was kept.
    EXPECT_EQ(columns(raw, "targets").size(), 3u);
}

TEST(DatabaseConnection, OpenFailureLeavesItClosed)
{
    TempDir dir;
    // The directory does not exist, so SQLite cannot create the file.
    const auto path = dir.file("missing-dir/t.db");
    LogCapture log;
    DatabaseManager db;
    EXPECT_FALSE(db.open(path));
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed to open database '" + path +
                                                        "': unable to open database file"}));
    // initSchema on a manager that failed to open also fails.
    EXPECT_FALSE(db.initSchema());
}

TEST(DatabaseConnection, ReopenAndCloseLogOnceEach)
{
    TempDir dir;
    LogCapture log;
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(dir.file("a.db")));
        // Opening while already open closes the first file, logging "Database closed" between the
        // two "opened" lines. The second close logs nothing.
        ASSERT_TRUE(db.open(dir.file("b.db")));
        db.close();
        db.close();
        EXPECT_FALSE(db.isOpen());
        ASSERT_TRUE(db.open(dir.file("c.db")));
    }  // the destructor closes
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Database opened: " + dir.file("a.db"), "Database closed",
                  "Database opened: " + dir.file("b.db"), "Database closed",
                  "Database opened: " + dir.file("c.db"), "Database closed"}));
}

TEST(DatabaseConnection, ClosedDatabaseAnswersEmptyAndLogsNothing)
{
    LogCapture log;
    DatabaseManager db;
    Target target;
    target.hostname = "h";
    const Service service("S", Protocol::TCP, 22);
    // Each write call is paired with its name so a failure names the call.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"initSchema", [&] { return db.initSchema(); }},
        {"seedDefaultServices", [&] { return db.seedDefaultServices(); }},
        {"saveTarget", [&] { return db.saveTarget(target); }},
        {"saveTargetServices", [&] { return db.saveTargetServices("h", {service}); }},
        {"updateTarget", [&] { return db.updateTarget("old", target); }},
        {"removeTarget", [&] { return db.removeTarget("h"); }},
        {"addService", [&] { return db.addService(service); }},
        {"removeService", [&] { return db.removeService(service); }},
        {"clearServices", [&] { return db.clearServices(); }},
        {"clearTargets", [&] { return db.clearTargets(); }},
        {"saveScanResult",
         [&] { return db.saveScanResult(makeResult("h", "s", ProbeStatus::Available, 1, 1)); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_FALSE(call()) << name;
    EXPECT_TRUE(db.loadTargets().empty());
    EXPECT_TRUE(db.loadServices().empty());
    // -1 means no data, whatever the day count.
    EXPECT_EQ(db.loadHostUptime("h", 0), -1.0);
    EXPECT_EQ(db.loadHostUptime("h", 10), -1.0);
    // The stats echo the requested service name, mark hasData false and report Error as the
    // current status.
    const ServiceStats stats = db.loadServiceStats("h", "s", 0);
    EXPECT_EQ(stats.svcName, "s");
    EXPECT_FALSE(stats.hasData);
    EXPECT_EQ(stats.currentStatus, ProbeStatus::Error);
    EXPECT_TRUE(db.loadRecentScanResults("h", "s", 60).empty());
    EXPECT_TRUE(db.loadLatestScanResults().empty());
    // Not one log line, for any of the calls.
    EXPECT_TRUE(log.lines().empty());
}
