// DatabaseManager: keeping the detailed history bounded. Old history rows go
// in small steps, each its own short transaction, so that neither a save nor
// the window waits long for one; the summaries (latest state, daily roll-up)
// are never touched, so every figure the window shows stays the same.
#include "storage/database_manager.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/logger.h"
#include "storage/busy_wait.h"
#include "storage/statement.h"
#include "storage/transaction.h"

namespace {

// Ids grow with every insert, and so (but for a wall clock stepped back) do
// the times: a range of ids is the oldest history, found through the rowid
// alone. An index on the time would cost every save a third index write.
constexpr const char* kPruneRange =
    "DELETE FROM scan_results WHERE id >= ? AND id < ? AND scanned_at < ?;";
constexpr const char* kNextRow = "SELECT id, scanned_at FROM scan_results WHERE id >= ? ORDER BY id LIMIT 1;";

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};

}  // namespace

std::string DatabaseManager::path() const
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Foreground);
    return path_;
}

std::int64_t DatabaseManager::oldestHistoryId()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    if (db_ == nullptr)
        return -1;
    Statement query(db_, "SELECT MIN(id) FROM scan_results;");
    if (!query.step() || query.columnIsNull(0))
        return -1;
    return query.columnInt64(0);
}

HistoryPruneStep DatabaseManager::pruneHistoryStep(std::int64_t fromId, std::int64_t span, std::int64_t cutoff)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    HistoryPruneStep step;
    step.nextId = fromId + span;
    if (db_ == nullptr)
        return step;
    // Under another program's lock the step fails soon and comes again later.
    const BusyWait wait(db_, kShortBusyWaitMs, busyTimeoutMs_);
    Transaction transaction(db_);
    if (!transaction.begin()) {
        gLogger.log(LogLevel::Error, "History pruning could not begin transaction: %s", errorMessage());
        return step;
    }
    Statement prune(db_, kPruneRange);
    if (prune.ok()) {
        prune.bind(1, fromId);
        prune.bind(2, step.nextId);
        prune.bind(3, cutoff);
    }
    if (!prune.ok() || !prune.execute()) {
        gLogger.log(LogLevel::Error, "History pruning failed: %s", errorMessage());
        return step;
    }
    step.deleted = sqlite3_changes64(db_);
    if (!transaction.commit()) {
        gLogger.log(LogLevel::Error, "History pruning (commit) failed: %s", errorMessage());
        step.deleted = 0;
        return step;
    }
    step.ok = true;
    Statement next(db_, kNextRow);
    next.bind(1, step.nextId);
    if (next.step()) {
        step.nextId = next.columnInt64(0);  // skips a gap left by earlier pruning
        step.more = next.columnInt64(1) < cutoff;
    }
    return step;
}

DatabaseFileSpace DatabaseManager::fileSpace()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    DatabaseFileSpace space;
    if (db_ == nullptr)
        return space;
    const auto pragma = [&](const char* sql) -> std::int64_t {
        Statement query(db_, sql);
        return query.step() ? query.columnInt64(0) : 0;
    };
    space.pageSize = pragma("PRAGMA page_size;");
    space.pages = pragma("PRAGMA page_count;");
    space.freePages = pragma("PRAGMA freelist_count;");
    space.incrementalVacuum = pragma("PRAGMA auto_vacuum;") == 2;
    return space;
}

bool DatabaseManager::releaseFreePages(int pages)
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    if (db_ == nullptr || pages <= 0)
        return false;
    const BusyWait wait(db_, kShortBusyWaitMs, busyTimeoutMs_);
    Statement vacuum(db_, "PRAGMA incremental_vacuum(" + std::to_string(pages) + ");");
    if (!vacuum.ok()) {
        gLogger.log(LogLevel::Error, "Releasing free pages failed: %s", errorMessage());
        return false;
    }
    while (vacuum.step()) {
    }
    if (!vacuum.done()) {
        gLogger.log(LogLevel::Error, "Releasing free pages failed: %s", errorMessage());
        return false;
    }
    return true;
}

bool DatabaseManager::checkpoint()
{
    ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
    if (db_ == nullptr)
        return false;
    // Passive: it never waits for a reader, and takes what it can now.
    return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

namespace {

// Ends a compaction early (SQLite then rolls it back) once asked to.
int stopWhenCancelled(void* cancel)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// The busy timeout of a compaction, cut short when it is cancelled.
struct CompactionWait {
    const std::atomic<bool>* cancel;
    int limitMs;
};

int waitUnlessCancelled(void* context, int tries)
{
    constexpr int kSliceMs = 10;
    const auto* wait = static_cast<const CompactionWait*>(context);
    if ((wait->cancel != nullptr && wait->cancel->load()) || tries * kSliceMs >= wait->limitMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    return 1;
}

}  // namespace

bool DatabaseManager::enableIncrementalVacuum(const std::atomic<bool>* cancel)
{
    std::string file;
    {
        ConnectionGate::Hold hold(gate_, ConnectionGate::Turn::Background);
        if (db_ == nullptr)
            return false;
        file = path_;
    }
    // A connection of its own: the window's reads on the shared one go on
    // from the log meanwhile, instead of waiting behind the gate.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, ConnectionCloser> own(raw);
    if (opened != SQLITE_OK) {
        gLogger.log(LogLevel::Error, "Database compaction could not open '%s': %s", file.c_str(),
                    raw != nullptr ? sqlite3_errmsg(raw) : "out of memory");
        return false;
    }
    const CompactionWait wait{cancel, busyTimeoutMs_};
    sqlite3_busy_handler(raw, waitUnlessCancelled, const_cast<CompactionWait*>(&wait));
    if (cancel != nullptr)
        sqlite3_progress_handler(raw, 1000, stopWhenCancelled, const_cast<std::atomic<bool>*>(cancel));
    const auto started = std::chrono::steady_clock::now();
    char* message = nullptr;
    const int rc = sqlite3_exec(raw, "PRAGMA auto_vacuum=INCREMENTAL; VACUUM;", nullptr, nullptr, &message);
    const std::unique_ptr<char, decltype(&sqlite3_free)> text(message, sqlite3_free);
    if (rc != SQLITE_OK && cancel != nullptr && cancel->load()) {
        gLogger.log(LogLevel::Info, "Database compaction stopped before its end; the file is as it was");
        return false;
    }
    if (rc != SQLITE_OK) {
        gLogger.log(LogLevel::Error, "Database compaction failed: %s", message != nullptr ? message : "");
        return false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    gLogger.log(LogLevel::Info, "Database compacted in %.1f s; from now on it shrinks as history is pruned",
                seconds);
    return true;
}
