// SchemaMigrations: the numbered steps of the file's layout and how a file
// takes them.
#include "storage/schema_migrations.h"

#include <sqlite3.h>

#include <map>
#include <set>

#include "core/logger.h"
#include "storage/statement.h"
#include "storage/transaction.h"

namespace {

// The tables as step 1 leaves them, less the columns added by kLaterColumns
// below: every statement is guarded, so in a file made before versions were
// kept only what is missing is created. targets gets its later columns from
// kLaterColumns, which keeps their order the same in new and upgraded files.
constexpr const char* kBaselineTables = R"SQL(
CREATE TABLE IF NOT EXISTS targets (
    hostname    TEXT PRIMARY KEY,
    ip_address  TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS target_services (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    hostname             TEXT NOT NULL,
    svc_name             TEXT NOT NULL DEFAULT '',
    protocol             TEXT NOT NULL DEFAULT 'ICMP',
    port                 INTEGER NOT NULL DEFAULT 0,
    http_expected_status INTEGER NOT NULL DEFAULT 200,
    FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_target_services_host ON target_services (hostname);
CREATE TABLE IF NOT EXISTS target_http_overrides (
    hostname        TEXT NOT NULL,
    svc_name        TEXT NOT NULL,
    expected_status INTEGER NOT NULL,
    PRIMARY KEY (hostname, svc_name),
    FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS services (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    svc_name             TEXT NOT NULL DEFAULT '',
    protocol             TEXT NOT NULL DEFAULT 'ICMP',
    port                 INTEGER NOT NULL DEFAULT 0,
    http_expected_status INTEGER NOT NULL DEFAULT 200,
    is_default           INTEGER NOT NULL DEFAULT 0,
    UNIQUE(protocol, port)
);
CREATE TABLE IF NOT EXISTS scan_results (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    hostname   TEXT NOT NULL,
    svc_name   TEXT NOT NULL,
    protocol   TEXT NOT NULL DEFAULT 'ICMP',
    port       INTEGER NOT NULL DEFAULT 0,
    status     INTEGER NOT NULL DEFAULT 0,
    latency_ms INTEGER NOT NULL DEFAULT -1,
    scanned_at INTEGER NOT NULL,
    details    TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_scan_results_host_time
    ON scan_results (hostname, scanned_at, status);
CREATE TABLE IF NOT EXISTS latest_scan_results (
    hostname   TEXT NOT NULL,
    svc_name   TEXT NOT NULL,
    protocol   TEXT NOT NULL DEFAULT 'ICMP',
    port       INTEGER NOT NULL DEFAULT 0,
    status     INTEGER NOT NULL DEFAULT 0,
    latency_ms INTEGER NOT NULL DEFAULT -1,
    scanned_at INTEGER NOT NULL,
    details    TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (hostname, svc_name)
);
CREATE TABLE IF NOT EXISTS scan_daily (
    hostname          TEXT NOT NULL,
    svc_name          TEXT NOT NULL,
    day               INTEGER NOT NULL,
    total             INTEGER NOT NULL DEFAULT 0,
    available         INTEGER NOT NULL DEFAULT 0,
    timeouts          INTEGER NOT NULL DEFAULT 0,
    refused           INTEGER NOT NULL DEFAULT 0,
    errors            INTEGER NOT NULL DEFAULT 0,
    lat_min           INTEGER,
    lat_max           INTEGER,
    lat_sum           INTEGER NOT NULL DEFAULT 0,
    lat_count         INTEGER NOT NULL DEFAULT 0,
    last_available_at INTEGER NOT NULL DEFAULT 0,
    last_scanned_at   INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (hostname, svc_name, day)
);
CREATE INDEX IF NOT EXISTS idx_scan_daily_host_day
    ON scan_daily (hostname, day, total, available);
)SQL";

// Columns that files made before versions were kept may lack, in the order
// they were added. Each is added only when the table does not have it.
struct LaterColumn {
    const char* table;
    const char* column;
    const char* definition;
};
constexpr LaterColumn kLaterColumns[] = {
    {"targets", "enabled", "INTEGER NOT NULL DEFAULT 1"},
    {"targets", "scan_period", "INTEGER NOT NULL DEFAULT 0"},
    {"targets", "alarm_mode", "INTEGER NOT NULL DEFAULT -1"},
    {"targets", "group_name", "TEXT    NOT NULL DEFAULT ''"},
    {"services", "http_expected_status", "INTEGER NOT NULL DEFAULT 200"},
    {"target_services", "http_expected_status", "INTEGER NOT NULL DEFAULT 200"},
    {"scan_results", "details", "TEXT NOT NULL DEFAULT ''"},
    // Slow but available: thresholds in the catalogue, per target service and
    // per target; the flag on each result and its count in the roll-up. Rows
    // written before read as "no threshold" and "not slow".
    {"services", "slow_ms", "INTEGER NOT NULL DEFAULT 0"},
    {"target_services", "slow_ms", "INTEGER NOT NULL DEFAULT 0"},
    {"targets", "slow_ms", "INTEGER NOT NULL DEFAULT 0"},
    {"scan_results", "slow", "INTEGER NOT NULL DEFAULT 0"},
    {"latest_scan_results", "slow", "INTEGER NOT NULL DEFAULT 0"},
    {"scan_daily", "slow", "INTEGER NOT NULL DEFAULT 0"},
    {"targets", "address_family", "INTEGER NOT NULL DEFAULT 0"},
    {"targets", "tls_warn_days", "INTEGER NOT NULL DEFAULT -1"},
};

// The two history indexes carry the columns their windowed statistics read, so
// those queries never visit the table: one host's rows lie one per pass apart
// there, and a week of them meant thousands of scattered page reads. Files
// made with the shorter key lists are rebuilt once (a new file too: the slow
// flag comes from a migration, after the tables were created).
struct IndexDefinition {
    const char* name;
    int columns;
    const char* rebuild;
    const char* create;  ///< for an index that is missing; nullptr: the table script makes it
};
constexpr IndexDefinition kCoveringIndexes[] = {
    {"idx_scan_results_lookup", 6,
     "DROP INDEX idx_scan_results_lookup; CREATE INDEX idx_scan_results_lookup ON scan_results "
     "(hostname, svc_name, scanned_at, status, latency_ms, slow);",
     // Made here, not by the table script: its last column comes from a migration.
     "CREATE INDEX IF NOT EXISTS idx_scan_results_lookup ON scan_results "
     "(hostname, svc_name, scanned_at, status, latency_ms, slow);"},
    {"idx_scan_results_host_time", 3,
     "DROP INDEX idx_scan_results_host_time; CREATE INDEX idx_scan_results_host_time ON "
     "scan_results (hostname, scanned_at, status);", nullptr},
};

// The history row written last for each service, as saveScanResult keeps it.
constexpr const char* kBackfillLatest =
    "INSERT INTO latest_scan_results   (hostname, svc_name, protocol, port, status, latency_ms, "
    "scanned_at, details, slow) SELECT s.hostname, s.svc_name, s.protocol, s.port, s.status, "
    "s.latency_ms, s.scanned_at, s.details, s.slow FROM scan_results s JOIN (SELECT MAX(id) AS last_id "
    "FROM scan_results GROUP BY hostname, svc_name) m ON m.last_id = s.id;";

// Computes each column exactly as saveScanResult accumulates it, so a
// backfilled day cannot be told from a recorded one.
constexpr const char* kBackfillDaily =
    "INSERT INTO scan_daily   (hostname, svc_name, day, total, available, timeouts, refused, "
    "errors,    lat_min, lat_max, lat_sum, lat_count, last_available_at, last_scanned_at, slow) SELECT "
    "hostname, svc_name, scanned_at / 86400,   COUNT(*),   SUM(CASE WHEN status = 0 THEN 1 ELSE 0 "
    "END),   SUM(CASE WHEN status = 1 THEN 1 ELSE 0 END),   SUM(CASE WHEN status = 2 THEN 1 ELSE 0 "
    "END),   SUM(CASE WHEN status = 3 THEN 1 ELSE 0 END),   MIN(CASE WHEN status = 0 AND "
    "latency_ms >= 0 THEN latency_ms END),   MAX(CASE WHEN status = 0 AND latency_ms >= 0 THEN "
    "latency_ms END),   COALESCE(SUM(CASE WHEN status = 0 AND latency_ms >= 0 THEN latency_ms "
    "END), 0),   SUM(CASE WHEN status = 0 AND latency_ms >= 0 THEN 1 ELSE 0 END),   "
    "COALESCE(MAX(CASE WHEN status = 0 THEN scanned_at END), 0),   MAX(scanned_at),   SUM(slow) FROM "
    "scan_results GROUP BY hostname, svc_name, scanned_at / 86400;";

bool isBusy(sqlite3* db)
{
    const int code = sqlite3_errcode(db);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool exec(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Table name -> its column names, for every table of the file.
std::map<std::string, std::set<std::string>> tableColumns(sqlite3* db)
{
    std::map<std::string, std::set<std::string>> out;
    Statement query(db, "SELECT m.name, c.name FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
                        "WHERE m.type = 'table';");
    while (query.step())
        out[query.columnText(0)].insert(query.columnText(1));
    return out;
}

bool hasRows(sqlite3* db, const char* table)
{
    // Only ever called with the program's own table names.
    Statement query(db, std::string("SELECT 1 FROM ") + table + " LIMIT 1;");
    return query.ok() && query.step();
}

template <std::size_t N>
bool addColumnsWhereMissing(sqlite3* db, const LaterColumn (&columns)[N], std::string& error)
{
    auto existing = tableColumns(db);
    for (const LaterColumn& c : columns) {
        if (existing[c.table].count(c.column) != 0)
            continue;
        if (!exec(db, std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.definition + ";",
                  error))
            return false;
        existing[c.table].insert(c.column);
    }
    return true;
}

bool addMissingColumns(sqlite3* db, std::string& error)
{
    return addColumnsWhereMissing(db, kLaterColumns, error);
}

// Step 3: per target, which failures alarm, the host it is reached through
// and reminders; rows from before read as "the global setting" and "no
// parent". Added where missing, as a file may come with them already.
bool targetAlarmColumns(sqlite3* db, std::string& error)
{
    static constexpr LaterColumn kColumns[] = {
        {"targets", "alarm_on", "INTEGER NOT NULL DEFAULT -1"},
        {"targets", "parent", "TEXT NOT NULL DEFAULT ''"},
        {"targets", "remind_minutes", "INTEGER NOT NULL DEFAULT -1"},
    };
    return addColumnsWhereMissing(db, kColumns, error);
}

bool upgradeIndexes(sqlite3* db, std::string& error)
{
    for (const auto& index : kCoveringIndexes) {
        int columns = -1;
        {
            Statement query(db, "SELECT COUNT(*) FROM pragma_index_info(?);");
            query.bind(1, index.name);
            if (query.step())
                columns = query.columnInt(0);
        }  // finalized: an open read would keep the index from being dropped
        if (columns == 0 && index.create != nullptr) {
            if (!exec(db, index.create, error))
                return false;
            continue;
        }
        // Longer ones come from later steps.
        if (columns <= 0 || columns >= index.columns)
            continue;
        gLogger.log(LogLevel::Info, "Rebuilding index %s...", index.name);
        if (!exec(db, index.rebuild, error))
            return false;
    }
    return true;
}

bool backfillSummaries(sqlite3* db, std::string& error)
{
    if (!hasRows(db, "scan_results"))
        return true;
    if (!hasRows(db, "latest_scan_results")) {
        gLogger.log(LogLevel::Info, "Backfilling latest_scan_results from scan history...");
        if (!exec(db, kBackfillLatest, error))
            return false;
    }
    if (!hasRows(db, "scan_daily")) {
        gLogger.log(LogLevel::Info, "Backfilling scan_daily from scan history...");
        if (!exec(db, kBackfillDaily, error))
            return false;
    }
    return true;
}

// Content checks in the catalogue and per target service; a target's actions
// as the JSON array the configuration file holds ('' for none). Columns a
// file already has (one whose version number was set back) are left alone.
constexpr LaterColumn kContentCheckAndActionColumns[] = {
    {"services", "expect_text", "TEXT NOT NULL DEFAULT ''"},
    {"services", "expect_absent", "INTEGER NOT NULL DEFAULT 0"},
    {"services", "expect_case", "INTEGER NOT NULL DEFAULT 0"},
    {"target_services", "expect_text", "TEXT NOT NULL DEFAULT ''"},
    {"target_services", "expect_absent", "INTEGER NOT NULL DEFAULT 0"},
    {"target_services", "expect_case", "INTEGER NOT NULL DEFAULT 0"},
    {"targets", "actions", "TEXT NOT NULL DEFAULT ''"},
};

bool addContentChecksAndActions(sqlite3* db, std::string& error)
{
    auto existing = tableColumns(db);
    for (const LaterColumn& c : kContentCheckAndActionColumns)
        if (existing[c.table].count(c.column) == 0 &&
            !exec(db, std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.definition + ";",
                  error))
            return false;
    return true;
}

// Step 1: whatever a file made before versions were kept lacks, it gets here;
// a file that lacks nothing is left as it is.
bool baselineLayout(sqlite3* db, std::string& error)
{
    return exec(db, kBaselineTables, error) && addMissingColumns(db, error) && upgradeIndexes(db, error) &&
           backfillSummaries(db, error);
}

// Step 2: latencies to the microsecond beside the whole milliseconds, which
// stay for every reader of those. The history keeps its old rows as they are
// (-1: only the milliseconds are known, readers take those times 1000), as
// rewriting years of rows would hold up the first start for minutes; the
// latest state and the daily sums are small and get their microseconds from
// the milliseconds, so the sums of a day stay one figure. The history's
// covering index takes the new column, so the windowed figures still never
// visit the table. Each part is made only where it is missing.
struct MicrosecondPart {
    const char* table;
    const char* column;
    const char* add;       ///< the ALTER TABLE statement
    const char* from;      ///< the milliseconds column it is filled from
    const char* backfill;  ///< from the milliseconds; nullptr for none
};
constexpr MicrosecondPart kMicrosecondParts[] = {
    {"scan_results", "latency_us", "ALTER TABLE scan_results ADD COLUMN latency_us INTEGER NOT NULL DEFAULT -1;",
     "latency_ms", nullptr},
    {"latest_scan_results", "latency_us",
     "ALTER TABLE latest_scan_results ADD COLUMN latency_us INTEGER NOT NULL DEFAULT -1;", "latency_ms",
     "UPDATE latest_scan_results SET latency_us = latency_ms * 1000 WHERE latency_ms >= 0;"},
    {"scan_daily", "lat_min_us", "ALTER TABLE scan_daily ADD COLUMN lat_min_us INTEGER;", "lat_min",
     "UPDATE scan_daily SET lat_min_us = lat_min * 1000;"},
    {"scan_daily", "lat_max_us", "ALTER TABLE scan_daily ADD COLUMN lat_max_us INTEGER;", "lat_max",
     "UPDATE scan_daily SET lat_max_us = lat_max * 1000;"},
    {"scan_daily", "lat_sum_us", "ALTER TABLE scan_daily ADD COLUMN lat_sum_us INTEGER NOT NULL DEFAULT 0;", "lat_sum",
     "UPDATE scan_daily SET lat_sum_us = lat_sum * 1000;"},
};
constexpr const char* kLookupWithMicroseconds =
    "DROP INDEX IF EXISTS idx_scan_results_lookup; CREATE INDEX idx_scan_results_lookup ON scan_results "
    "(hostname, svc_name, scanned_at, status, latency_ms, slow, latency_us);";

bool microsecondLatency(sqlite3* db, std::string& error)
{
    const auto existing = tableColumns(db);
    for (const MicrosecondPart& part : kMicrosecondParts) {
        const auto table = existing.find(part.table);
        if (table != existing.end() && table->second.count(part.column) != 0)
            continue;
        if (!exec(db, part.add, error))
            return false;
        // A table of some other shape has nothing to fill it from.
        const bool filled = part.backfill != nullptr && table != existing.end() && table->second.count(part.from) != 0;
        if (filled && !exec(db, part.backfill, error))
            return false;
    }
    bool indexed = false;
    {
        Statement query(db, "SELECT 1 FROM pragma_index_info('idx_scan_results_lookup') WHERE name = 'latency_us';");
        indexed = query.ok() && query.step();
    }  // finalized: an open read would keep the index from being dropped
    return indexed || exec(db, kLookupWithMicroseconds, error);
}

// The tables and columns step 1 makes, read from a fresh file in memory.
const std::map<std::string, std::set<std::string>>& baselineColumns()
{
    static const auto columns = [] {
        std::map<std::string, std::set<std::string>> out;
        sqlite3* memory = nullptr;
        std::string ignored;
        if (sqlite3_open(":memory:", &memory) == SQLITE_OK && baselineLayout(memory, ignored))
            out = tableColumns(memory);
        sqlite3_close(memory);
        return out;
    }();
    return columns;
}

// Step 4: maintenance windows per target (their JSON text), the mark on each
// result recorded inside one, and their count in the daily roll-up. The
// history indexes gain the mark, so that the uptime and statistics queries
// that leave such results out still read the index alone. Only what is
// missing is added: a file whose version was lost may have it already.
constexpr LaterColumn kMaintenanceColumns[] = {
    {"targets", "maintenance", "TEXT NOT NULL DEFAULT ''"},
    {"scan_results", "maintenance", "INTEGER NOT NULL DEFAULT 0"},
    {"latest_scan_results", "maintenance", "INTEGER NOT NULL DEFAULT 0"},
    {"scan_daily", "maintenance", "INTEGER NOT NULL DEFAULT 0"},
};
constexpr IndexDefinition kMaintenanceIndexes[] = {
    {"idx_scan_results_lookup", 8,
     "DROP INDEX IF EXISTS idx_scan_results_lookup; CREATE INDEX idx_scan_results_lookup ON scan_results "
     "(hostname, svc_name, scanned_at, status, latency_ms, slow, latency_us, maintenance);", nullptr},
    {"idx_scan_results_host_time", 4,
     "DROP INDEX IF EXISTS idx_scan_results_host_time; CREATE INDEX idx_scan_results_host_time ON "
     "scan_results (hostname, scanned_at, status, maintenance);", nullptr},
};

bool maintenanceLayout(sqlite3* db, std::string& error)
{
    auto existing = tableColumns(db);
    for (const LaterColumn& c : kMaintenanceColumns)
        if (existing[c.table].count(c.column) == 0 &&
            !exec(db, std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.definition + ";",
                  error))
            return false;
    for (const auto& index : kMaintenanceIndexes) {
        int columns = 0;
        {
            Statement query(db, "SELECT COUNT(*) FROM pragma_index_info(?);");
            query.bind(1, index.name);
            if (query.step())
                columns = query.columnInt(0);
        }  // finalized: an open read would keep the index from being dropped
        if (columns == index.columns)
            continue;
        if (hasRows(db, "scan_results"))
            gLogger.log(LogLevel::Info, "Rebuilding index %s...", index.name);
        if (!exec(db, index.rebuild, error))
            return false;
    }
    return true;
}

// Step 6: the outages of each service, one row from its first result that
// was not available to its first available one (ended_at NULL meanwhile).
// They belong to their target and go with it. At most one is open per
// service; that index is also how each result finds the open one. Outages
// still open in a file's history are made from it, so a service that is
// down while the program is upgraded keeps its real start; closed ones of
// the past are not worked out (that would read the whole history at start).
constexpr const char* kOutagesLayout = R"SQL(
CREATE TABLE IF NOT EXISTS outages (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    hostname     TEXT NOT NULL,
    svc_name     TEXT NOT NULL,
    started_at   INTEGER NOT NULL,
    ended_at     INTEGER,
    worst_status INTEGER NOT NULL,
    results      INTEGER NOT NULL DEFAULT 1,
    detail       TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_outages_host_time ON outages (hostname, started_at);
CREATE UNIQUE INDEX IF NOT EXISTS idx_outages_open ON outages (hostname, svc_name) WHERE ended_at IS NULL;
)SQL";

constexpr const char* kOpenOutagesFromHistory = R"SQL(
WITH last_up AS (
    SELECT l.hostname, l.svc_name,
           COALESCE((SELECT MAX(a.id) FROM scan_results a WHERE a.hostname = l.hostname
                     AND a.svc_name = l.svc_name AND a.status = 0), 0) AS up_id
    FROM latest_scan_results l JOIN targets t ON t.hostname = l.hostname WHERE l.status <> 0),
first_down AS (
    SELECT u.hostname, u.svc_name,
           (SELECT MIN(b.id) FROM scan_results b WHERE b.hostname = u.hostname AND b.svc_name = u.svc_name
            AND b.id > u.up_id AND b.status <> 0 AND b.maintenance = 0) AS start_id
    FROM last_up u)
INSERT INTO outages (hostname, svc_name, started_at, worst_status, results, detail)
SELECT d.hostname, d.svc_name, s.scanned_at,
       (SELECT w.status FROM scan_results w WHERE w.hostname = d.hostname AND w.svc_name = d.svc_name
        AND w.id >= d.start_id AND w.status <> 0
        ORDER BY CASE w.status WHEN 1 THEN 3 WHEN 3 THEN 2 ELSE 1 END DESC LIMIT 1),
       (SELECT COUNT(*) FROM scan_results c WHERE c.hostname = d.hostname AND c.svc_name = d.svc_name
        AND c.id >= d.start_id),
       s.details
FROM first_down d JOIN scan_results s ON s.id = d.start_id;
)SQL";

bool outagesLayout(sqlite3* db, std::string& error)
{
    if (!exec(db, kOutagesLayout, error))
        return false;
    // A file whose tables were changed by other tools has nothing to read them from.
    auto columns = tableColumns(db);
    for (const char* table : {"latest_scan_results", "scan_results"})
        for (const char* column : {"hostname", "svc_name", "status"})
            if (columns[table].count(column) == 0)
                return true;
    for (const char* column : {"id", "scanned_at", "details", "maintenance"})
        if (columns["scan_results"].count(column) == 0)
            return true;
    return exec(db, kOpenOutagesFromHistory, error);
}

// Step 7: path traces, each with its hops; they go with their host and are
// pruned with the detailed history.
constexpr const char* kPathTraceTables = R"SQL(
CREATE TABLE IF NOT EXISTS path_traces (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    hostname      TEXT NOT NULL,
    reason        TEXT NOT NULL,
    started_at    INTEGER NOT NULL,
    destination   TEXT NOT NULL DEFAULT '',
    method        TEXT NOT NULL DEFAULT '',
    reached       INTEGER NOT NULL DEFAULT 0,
    last_hop      INTEGER NOT NULL DEFAULT 0,
    last_address  TEXT NOT NULL DEFAULT '',
    probes        INTEGER NOT NULL DEFAULT 0,
    duration_us   INTEGER NOT NULL DEFAULT 0,
    error         TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (hostname) REFERENCES targets(hostname) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_path_traces_host ON path_traces (hostname, started_at);
CREATE TABLE IF NOT EXISTS path_trace_hops (
    trace_id     INTEGER NOT NULL,
    ttl          INTEGER NOT NULL,
    address      TEXT NOT NULL DEFAULT '',
    sent         INTEGER NOT NULL DEFAULT 0,
    received     INTEGER NOT NULL DEFAULT 0,
    min_us       INTEGER NOT NULL DEFAULT 0,
    avg_us       INTEGER NOT NULL DEFAULT 0,
    max_us       INTEGER NOT NULL DEFAULT 0,
    icmp_type    INTEGER NOT NULL DEFAULT -1,
    icmp_code    INTEGER NOT NULL DEFAULT -1,
    destination  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (trace_id, ttl),
    FOREIGN KEY (trace_id) REFERENCES path_traces(id) ON DELETE CASCADE
) WITHOUT ROWID;
)SQL";

}  // namespace

void SchemaMigrations::showMissingColumns(sqlite3* db)
{
    // A temporary view is found before the file's table of the same name, so
    // the program's queries read a file it may not upgrade as if it had
    // been; the file itself is not touched. What a later step would have
    // filled in is worked out from the columns the file has.
    struct Shown {
        const char* table;
        const char* column;
        const char* value;
    };
    static constexpr Shown kShown[] = {
        {"targets", "maintenance", "''"},
        {"scan_results", "latency_us", "-1"},
        {"scan_results", "maintenance", "0"},
        {"latest_scan_results", "latency_us", "CASE WHEN latency_ms >= 0 THEN latency_ms * 1000 ELSE -1 END"},
        {"latest_scan_results", "maintenance", "0"},
        {"scan_daily", "lat_min_us", "lat_min * 1000"},
        {"scan_daily", "lat_max_us", "lat_max * 1000"},
        {"scan_daily", "lat_sum_us", "lat_sum * 1000"},
        {"scan_daily", "maintenance", "0"},
    };
    auto existing = tableColumns(db);
    std::map<std::string, std::string> extra;
    for (const Shown& c : kShown)
        if (existing.count(c.table) != 0 && existing[c.table].count(c.column) == 0)
            extra[c.table] += std::string(", ") + c.value + " AS " + c.column;
    // A file from before outages were kept shows none.
    if (existing.count("outages") == 0) {
        std::string error;
        if (!exec(db, "CREATE TEMP TABLE IF NOT EXISTS outages (id INTEGER PRIMARY KEY, hostname TEXT NOT NULL, "
                      "svc_name TEXT NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER, "
                      "worst_status INTEGER NOT NULL, results INTEGER NOT NULL DEFAULT 1, "
                      "detail TEXT NOT NULL DEFAULT '');",
                  error))
            gLogger.log(LogLevel::Warn, "Cannot show the read-only file without outages: %s", error.c_str());
    }
    for (const auto& [table, columns] : extra) {
        std::string error;
        if (!exec(db, "CREATE TEMP VIEW IF NOT EXISTS " + table + " AS SELECT *" + columns + " FROM main." + table + ";",
                  error))
            gLogger.log(LogLevel::Warn, "Cannot show the read-only file's %s with its later columns: %s", table.c_str(),
                        error.c_str());
    }
}

const std::vector<SchemaStep>& SchemaMigrations::programSteps()
{
    // A new step is one more entry here, with the next number, and one more
    // case in the migration tests: a file at the version before, with rows.
    static const std::vector<SchemaStep> steps = {
        {1, "tables, columns, indexes and summaries of files made before versions were kept", nullptr,
         baselineLayout},
        {2, "latencies in microseconds", nullptr, microsecondLatency},
        {3, "targets: which failures alarm, the parent host, reminders", nullptr, targetAlarmColumns},
        {4, "maintenance windows, the maintenance mark on results and its daily count", nullptr,
         maintenanceLayout},
        {5, "content checks of HTTP services and actions of targets", nullptr, addContentChecksAndActions},
        {6, "outages of each service", nullptr, outagesLayout},
        {7, "path traces and their hops", kPathTraceTables, nullptr},
    };
    return steps;
}

int SchemaMigrations::latest() const
{
    return steps_.empty() ? 0 : steps_.back().version;
}

int SchemaMigrations::userVersion(sqlite3* db) const
{
    Statement query(db, "PRAGMA user_version;");
    return query.ok() && query.step() ? query.columnInt(0) : -1;
}

int SchemaMigrations::fileVersion(sqlite3* db) const
{
    const int version = userVersion(db);
    if (version != 0)
        return version;
    const auto have = tableColumns(db);
    const auto& want = baselineColumns();
    for (const auto& [table, columns] : want) {
        const auto it = have.find(table);
        if (it == have.end())
            return 0;
        for (const std::string& column : columns)
            if (it->second.count(column) == 0)
                return 0;
    }
    return want.empty() ? 0 : 1;
}

SchemaMigrations::Result SchemaMigrations::upgrade(sqlite3* db) const
{
    Result result;
    result.from = result.to = userVersion(db);
    if (result.from < 0) {
        result.error = sqlite3_errmsg(db);
        if (isBusy(db))
            result.outcome = Outcome::Busy;
        gLogger.log(LogLevel::Error, "Cannot read the database's schema version: %s", result.error.c_str());
        return result;
    }
    if (result.from > latest()) {
        result.outcome = Outcome::Newer;
        gLogger.log(LogLevel::Warn, "The database has schema version %d; this program knows up to %d",
                    result.from, latest());
        return result;
    }
    if (result.from == latest()) {
        result.outcome = Outcome::Current;
        return result;
    }

    Transaction transaction(db);
    if (!transaction.begin()) {
        result.error = sqlite3_errmsg(db);
        if (isBusy(db))
            result.outcome = Outcome::Busy;
        gLogger.log(LogLevel::Error,
                    "Database upgrade from schema version %d to %d could not begin: %s; the file was left as it was",
                    result.from, latest(), result.error.c_str());
        return result;
    }
    // Another process may have upgraded the file since it was read.
    const int from = userVersion(db);
    const bool fresh = !hasRows(db, "sqlite_master");
    int reached = from;
    for (const SchemaStep& step : steps_) {
        if (step.version <= from)
            continue;
        std::string error;
        const bool ok = exec(db, "SAVEPOINT schema_step;", error) &&
                        (step.run != nullptr ? step.run(db, error) : exec(db, step.sql, error)) &&
                        exec(db, "RELEASE schema_step;", error);
        if (!ok) {
            result.error = error;
            gLogger.log(LogLevel::Error,
                        "Database upgrade from schema version %d to %d failed at step %d (%s): %s; "
                        "the file was left as it was",
                        from, latest(), step.version, step.what, error.c_str());
            return result;  // the transaction rolls back
        }
        reached = step.version;
    }
    std::string error;
    if (!exec(db, "PRAGMA user_version = " + std::to_string(reached) + ";", error) || !transaction.commit()) {
        result.error = error.empty() ? sqlite3_errmsg(db) : error;
        gLogger.log(LogLevel::Error,
                    "Database upgrade from schema version %d to %d could not be saved: %s; the file was left as it was",
                    from, reached, result.error.c_str());
        return result;
    }
    result.from = from;
    result.to = reached;
    result.outcome = reached == from ? Outcome::Current : Outcome::Upgraded;
    if (fresh)
        gLogger.log(LogLevel::Info, "Database schema created (version %d)", reached);
    else if (reached != from)
        gLogger.log(LogLevel::Info, "Database schema upgraded from version %d to %d", from, reached);
    return result;
}
