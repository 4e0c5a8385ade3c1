// DatabaseManager: the connection (read-only when the file cannot be
// written), the schema through its numbered steps, and the seeding of the
// built-in catalogue.
#include "storage/database_manager.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <climits>
#include <set>
#include <utility>

#include "core/logger.h"
#include "model/service_catalogue.h"
#include "storage/busy_wait.h"
#include "storage/database_files.h"
#include "storage/schema_migrations.h"
#include "storage/statement.h"
#include "storage/transaction.h"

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
    readOnly_ = ReadOnlyReason::None;

    if (!databasefiles::writable(path)) {
        if (!openReadOnlyLocked(path))
            return false;
        readOnly_ = ReadOnlyReason::FileNotWritable;
        gLogger.log(LogLevel::Warn, "Database '%s' cannot be written: it is read as it is and nothing is saved",
                    path.c_str());
        return true;
    }
    databasefiles::createPrivately(path);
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

bool DatabaseManager::openReadOnlyLocked(const std::string& path)
{
    // A file in write-ahead mode needs its shared-memory file even to be
    // read; where that cannot be made (a read-only file system) and no log
    // waits to be read, the file is opened as one that nothing changes.
    std::string failure;
    for (const bool immutable : {false, true}) {
        if (immutable && databasefiles::hasPendingLog(path))
            break;
        const std::string name = immutable ? databasefiles::immutableUri(path) : path;
        if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db_, busyTimeoutMs_);
            Statement probe(db_, "SELECT COUNT(*) FROM sqlite_master;");
            if (probe.ok() && probe.step()) {
                path_ = path;
                SchemaMigrations::showMissingColumns(db_);
                gLogger.log(LogLevel::Info, "Database opened read-only: %s", path.c_str());
                return true;
            }
        }
        failure = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
    }
    gLogger.log(LogLevel::Error, "Failed to open database '%s' read-only: %s", path.c_str(), failure.c_str());
    return false;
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
    readOnly_ = ReadOnlyReason::None;
    refusedSaveLogged_ = false;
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

bool DatabaseManager::initSchema()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr)
        return false;
    const SchemaMigrations schema;
    if (readOnly_ != ReadOnlyReason::None) {
        const int version = schema.fileVersion(db_);
        if (version != schema.latest())
            gLogger.log(LogLevel::Warn, "The read-only database has schema version %d, this program's is %d; "
                        "it is read as it is", version, schema.latest());
        return false;
    }
    const SchemaMigrations::Result result = schema.upgrade(db_);
    if (result.outcome == SchemaMigrations::Outcome::Current ||
        result.outcome == SchemaMigrations::Outcome::Upgraded)
        return true;
    // Another process holds the file: nothing was read or changed, and the
    // next try may well succeed.
    if (result.outcome == SchemaMigrations::Outcome::Busy)
        return false;
    // The file stays as it is: it is still read, but nothing is written to a
    // layout this program does not write (older, or a later version's).
    const std::string path = path_;
    closeLocked();
    if (openReadOnlyLocked(path)) {
        readOnly_ = result.outcome == SchemaMigrations::Outcome::Newer ? ReadOnlyReason::NewerSchema
                                                                       : ReadOnlyReason::UpgradeFailed;
        gLogger.log(LogLevel::Warn, "Database '%s' is read as it is and nothing is saved", path.c_str());
    }
    return false;
}

DatabaseManager::ReadOnlyReason DatabaseManager::readOnlyReason() const
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    return db_ != nullptr ? readOnly_ : ReadOnlyReason::None;
}

bool DatabaseManager::seedDefaultServices()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    if (db_ == nullptr || readOnly_ != ReadOnlyReason::None)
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
