// DatabaseManager: the connection, the schema with its column migrations and
// summary backfills, and the seeding of the built-in catalogue.
#include "storage/database_manager.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <climits>
#include <set>
#include <utility>

#include "core/logger.h"
#include "model/service_catalogue.h"
#include "storage/busy_wait.h"
#include "storage/statement.h"
#include "storage/transaction.h"

namespace {

// Run on every start: every statement is guarded, so an existing database is
// left as it is, and a table added later (target_http_overrides) is created
// in an older file without touching anything else. targets gets its later
// columns from the migrations below, which keeps their order the same in new
// and upgraded files.
constexpr const char* kTableScript = R"SQL(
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

// No schema version is kept: on a current file each of these fails with
// "duplicate column name" and changes nothing.
constexpr const char* kColumnMigrations[] = {
    "ALTER TABLE targets ADD COLUMN enabled     INTEGER NOT NULL DEFAULT 1;",
    "ALTER TABLE targets ADD COLUMN scan_period INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE targets ADD COLUMN alarm_mode  INTEGER NOT NULL DEFAULT -1;",
    "ALTER TABLE targets ADD COLUMN group_name  TEXT    NOT NULL DEFAULT '';",
    "ALTER TABLE services ADD COLUMN http_expected_status INTEGER NOT NULL DEFAULT 200;",
    "ALTER TABLE target_services ADD COLUMN http_expected_status INTEGER NOT NULL DEFAULT 200;",
    "ALTER TABLE scan_results ADD COLUMN details TEXT NOT NULL DEFAULT '';",
    // Slow but available: thresholds in the catalogue, per target service and
    // per target; the flag on each result and its count in the roll-up. Rows
    // written before read as "no threshold" and "not slow".
    "ALTER TABLE services ADD COLUMN slow_ms INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE target_services ADD COLUMN slow_ms INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE targets ADD COLUMN slow_ms INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE scan_results ADD COLUMN slow INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE latest_scan_results ADD COLUMN slow INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE scan_daily ADD COLUMN slow INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE targets ADD COLUMN address_family INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE targets ADD COLUMN tls_warn_days  INTEGER NOT NULL DEFAULT -1;",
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

}  // namespace

DatabaseManager::~DatabaseManager()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    closeLocked();
}

std::string DatabaseManager::windowLockPath(const std::string& databasePath)
{
    char resolved[PATH_MAX];
    const bool exists = ::realpath(databasePath.c_str(), resolved) != nullptr;
    return (exists ? std::string(resolved) : databasePath) + ".lock";
}

bool DatabaseManager::open(const std::string& path)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ != nullptr)
        closeLocked();

    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        gLogger.log(LogLevel::Error, "Failed to open database '%s': %s", path.c_str(),
                    db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Another process (tellurivane-check --db) may write to the same file:
    // wait for its lock rather than lose the save.
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // Pages that pruning frees go back to the file system in small steps. This
    // takes effect only in a file that has no page yet (so it comes before
    // the journal mode, which writes the first one); an older file keeps its
    // mode until one VACUUM, which the history maintenance runs when it can.
    // Asked only of a new file: on one in that mode already it would write,
    // and so wait for another program's lock at every start.
    bool empty = false;
    {
        Statement pages(db_, "PRAGMA page_count;");
        empty = pages.step() && pages.columnInt64(0) == 0;
    }
    if (empty)
        execSql("PRAGMA auto_vacuum=INCREMENTAL;");
    execSql("PRAGMA journal_mode=WAL;");
    // Every commit reaches the disk before it is reported: a result the
    // window has shown is never lost to a crash or a power cut.
    execSql("PRAGMA synchronous=FULL;");
    execSql("PRAGMA foreign_keys=ON;");
    // A log that once held a whole rewrite (VACUUM) is cut back after its next checkpoint.
    execSql("PRAGMA journal_size_limit=33554432;");
    path_ = path;
    gLogger.log(LogLevel::Info, "Database opened: %s", path.c_str());
    return true;
}

void DatabaseManager::setBusyTimeout(int milliseconds)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    busyTimeoutMs_ = milliseconds;
    if (db_ != nullptr)
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

void DatabaseManager::close()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    closeLocked();
}

void DatabaseManager::closeLocked()
{
    if (db_ == nullptr)
        return;
    // Every statement is finalized before its operation returns, so the
    // plain close always succeeds here.
    sqlite3_close(db_);
    db_ = nullptr;
    path_.clear();
    gLogger.log(LogLevel::Info, "Database closed");
}

bool DatabaseManager::isOpen() const
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    return db_ != nullptr;
}

const char* DatabaseManager::errorMessage() const
{
    return db_ != nullptr ? sqlite3_errmsg(db_) : "";
}

bool DatabaseManager::execSql(const std::string& sql)
{
    if (db_ == nullptr)
        return false;
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        if (message != nullptr) {
            gLogger.log(LogLevel::Error, "SQL exec error: %s", message);
            sqlite3_free(message);
        }
        return false;
    }
    return true;
}

bool DatabaseManager::createTables()
{
    if (!execSql(kTableScript)) {
        gLogger.log(LogLevel::Error, "Failed to create database tables: %s", errorMessage());
        return false;
    }
    gLogger.log(LogLevel::Info, "Database schema initialized");
    return true;
}

bool DatabaseManager::initSchema()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr || !createTables())
        return false;
    for (const char* migration : kColumnMigrations)
        sqlite3_exec(db_, migration, nullptr, nullptr, nullptr);
    upgradeIndexes();
    backfillSummaries();
    return true;
}

void DatabaseManager::upgradeIndexes()
{
    for (const auto& index : kCoveringIndexes) {
        int columns = -1;
        {
            Statement query(db_, "SELECT COUNT(*) FROM pragma_index_info(?);");
            query.bind(1, index.name);
            if (query.step())
                columns = query.columnInt(0);
        }  // finalized: an open read would keep the index from being dropped
        if (columns == 0 && index.create != nullptr) {
            if (!execSql(index.create))
                gLogger.log(LogLevel::Error, "Index %s creation failed: %s", index.name, errorMessage());
            continue;
        }
        if (columns <= 0 || columns == index.columns)
            continue;
        gLogger.log(LogLevel::Info, "Rebuilding index %s...", index.name);
        Transaction transaction(db_);
        if (!transaction.begin() || !execSql(index.rebuild) || !transaction.commit())
            gLogger.log(LogLevel::Error, "Index %s rebuild failed: %s", index.name,
                        errorMessage());
    }
}

bool DatabaseManager::isTableEmpty(const std::string& table)
{
    if (db_ == nullptr)
        return false;
    // Only ever called with the program's own table names.
    Statement query(db_, "SELECT 1 FROM " + table + " LIMIT 1;");
    if (!query.ok())
        return false;
    return !query.step();
}

void DatabaseManager::backfillSummaries()
{
    if (isTableEmpty("latest_scan_results") && !isTableEmpty("scan_results")) {
        gLogger.log(LogLevel::Info, "Backfilling latest_scan_results from scan history...");
        if (!execSql(kBackfillLatest))
            gLogger.log(LogLevel::Error, "latest_scan_results backfill failed: %s", errorMessage());
    }
    if (isTableEmpty("scan_daily") && !isTableEmpty("scan_results")) {
        gLogger.log(LogLevel::Info, "Backfilling scan_daily from scan history...");
        if (!execSql(kBackfillDaily))
            gLogger.log(LogLevel::Error, "scan_daily backfill failed: %s", errorMessage());
    }
}

bool DatabaseManager::seedDefaultServices()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    // Only missing entries are written: a start on a file whose write lock
    // another program holds then has nothing to wait for.
    std::set<std::pair<std::string, std::int32_t>> present;
    {
        Statement query(db_, "SELECT protocol, port FROM services;");
        while (query.step())
            present.emplace(query.columnText(0), query.columnInt(1));
    }
    std::vector<Service> missing;
    for (const Service& service : defaultServiceCatalogue())
        if (present.count({toString(service.protocol), std::int32_t{service.port}}) == 0)
            missing.push_back(service);
    if (!missing.empty()) {
        // One commit for all entries instead of one disk flush each. Should the
        // transaction not begin, each insert still runs on its own.
        const BusyWait wait(db_, kShortBusyWaitMs, busyTimeoutMs_);
        Transaction transaction(db_);
        if (!transaction.begin() && BusyWait::lockedOut(db_)) {
            gLogger.log(LogLevel::Warn,
                        "%zu built-in services not added: the database is locked by another program; "
                        "they are added at the next start",
                        missing.size());
            return false;
        }
        insertServices(missing);
        transaction.commit();
    }
    gLogger.log(LogLevel::Info, "Default services seeded");
    return true;
}
