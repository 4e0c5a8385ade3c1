#include "engine/history_keeper.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "core/logger.h"
#include "storage/database_manager.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Free bytes of the file system that holds the file; -1 when unknown.
std::int64_t freeDiskBytes(const std::string& file)
{
    const std::string directory = file.substr(0, std::max<std::size_t>(1, file.find_last_of('/')));
    struct statvfs fs {};
    if (::statvfs(directory.c_str(), &fs) != 0)
        return -1;
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

}  // namespace

HistoryKeeper::HistoryKeeper(std::shared_ptr<DatabaseManager> database, std::function<int()> days,
                             std::function<std::int64_t()> now, std::function<bool()> idle, Limits limits)
    : database_(std::move(database)), days_(std::move(days)), now_(std::move(now)), idle_(std::move(idle)),
      limits_(limits), next_(Clock::now() + limits.firstRunAfter)
{
}

HistoryKeeper::~HistoryKeeper()
{
    cancelCompaction_ = true;
    if (compaction_.joinable())
        compaction_.join();
}

void HistoryKeeper::step()
{
    if (Clock::now() < next_)
        return;
    lastStepTime_ = std::chrono::microseconds(0);
    switch (phase_) {
    case Phase::Waiting: beginRun(); break;
    case Phase::Pruning: pruneStep(); break;
    case Phase::Releasing: releaseStep(); break;
    }
}

int HistoryKeeper::daysKept() const
{
    const int days = days_();
    return days <= 0 ? 0 : std::max(days, kMinimumDays);
}

void HistoryKeeper::beginRun()
{
    const int days = daysKept();
    next_ = Clock::now() + limits_.interval;
    // A file open read-only is only read; the start said so.
    if (database_->readOnlyReason() != DatabaseManager::ReadOnlyReason::None)
        return;
    if (days <= 0) {
        maybeCompact();
        return;
    }
    cutoff_ = now_() - std::int64_t{days} * kSecondsPerDay;
    // Path traces are few (a handful per outage): one statement takes them.
    database_->pruneTraces(cutoff_);
    cursor_ = database_->oldestHistoryId();
    runDeleted_ = 0;
    if (cursor_ < 0) {
        finishRun();
        return;
    }
    phase_ = Phase::Pruning;
    next_ = Clock::now();
}

void HistoryKeeper::pruneStep()
{
    const auto started = Clock::now();
    const HistoryPruneStep step = database_->pruneHistoryStep(cursor_, span_, cutoff_);
    const auto took = Clock::now() - started;
    lastStepTime_ = std::chrono::duration_cast<std::chrono::microseconds>(took);
    runDeleted_ += step.deleted;
    rowsPruned_ += step.deleted;
    cursor_ = step.nextId;
    // The next span aims at the budget: fewer rows when the disk is slow.
    const double ratio = std::chrono::duration<double>(limits_.stepBudget) /
                         std::max(std::chrono::duration<double>(took), std::chrono::duration<double>(1e-4));
    span_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(span_) * std::clamp(ratio, 0.25, 2.0)),
                                     100, 50000);
    if (!step.ok) {
        // Logged by the database; tried again at the next run.
        phase_ = Phase::Waiting;
        next_ = Clock::now() + limits_.interval;
        return;
    }
    if (step.more) {
        next_ = Clock::now() + limits_.pause;
        return;
    }
    if (runDeleted_ > 0)
        gLogger.log(LogLevel::Info, "History: %lld results older than %d days deleted",
                    static_cast<long long>(runDeleted_), daysKept());
    phase_ = Phase::Releasing;
    next_ = Clock::now();
}

void HistoryKeeper::releaseStep()
{
    const DatabaseFileSpace space = database_->fileSpace();
    const bool worthIt = space.pages > 0 &&
                         static_cast<double>(space.freePages) >= limits_.releaseShare * static_cast<double>(space.pages);
    // Once begun, a release goes on until the free pages are gone.
    if (!space.incrementalVacuum || space.freePages == 0 || (!releasing_ && !worthIt)) {
        finishRun();
        return;
    }
    releasing_ = true;
    const auto started = Clock::now();
    if (!database_->releaseFreePages(releasePages_)) {
        finishRun();
        return;
    }
    const auto took = Clock::now() - started;
    lastStepTime_ = std::chrono::duration_cast<std::chrono::microseconds>(took);
    const double ratio = std::chrono::duration<double>(limits_.stepBudget) /
                         std::max(std::chrono::duration<double>(took), std::chrono::duration<double>(1e-4));
    releasePages_ = std::clamp(static_cast<int>(releasePages_ * std::clamp(ratio, 0.5, 2.0)), 64, 65536);
    if (database_->fileSpace().freePages == 0) {
        database_->checkpoint();  // the file takes its new size only then
        finishRun();
        return;
    }
    next_ = Clock::now() + limits_.pause;
}

void HistoryKeeper::finishRun()
{
    releasing_ = false;
    phase_ = Phase::Waiting;
    next_ = Clock::now() + limits_.interval;
    maybeCompact();
}

// A file made before incremental vacuum keeps its size however much is
// pruned: freed pages are only reused. One VACUUM switches it. That rewrites
// the whole file, so it runs only once, only when enough is free to matter,
// only when the disk holds a second copy, and only while nothing is being
// probed. It runs beside the writer, on its own connection: results found
// locked out meanwhile are handed on and kept, and saved once it is done
// (the window's reads go on as well).
void HistoryKeeper::maybeCompact()
{
    if (compactionTried_)
        return;
    const DatabaseFileSpace space = database_->fileSpace();
    if (space.pages == 0 || space.incrementalVacuum)
        return;
    if (space.freeBytes() < limits_.compactBytes ||
        static_cast<double>(space.freePages) < limits_.compactShare * static_cast<double>(space.pages))
        return;
    if (!idle_()) {
        next_ = std::min(next_, Clock::now() + std::chrono::seconds(10));  // try again soon
        return;
    }
    const std::int64_t needed = 2 * (space.bytes() - space.freeBytes()) + 64LL * 1024 * 1024;
    const std::int64_t available = freeDiskBytes(database_->path());
    compactionTried_ = true;
    if (available >= 0 && available < needed) {
        gLogger.log(LogLevel::Warn,
                    "Database not compacted: %lld MB free on its disk, %lld MB needed; pruned space is reused instead",
                    static_cast<long long>(available >> 20), static_cast<long long>(needed >> 20));
        return;
    }
    gLogger.log(LogLevel::Info, "Compacting the database once (%lld MB, %lld MB of it free)...",
                static_cast<long long>(space.bytes() >> 20), static_cast<long long>(space.freeBytes() >> 20));
    compacting_ = true;
    compaction_ = std::thread([this] {
        database_->enableIncrementalVacuum(&cancelCompaction_);
        compacting_ = false;
    });
}
