/*
 * One thread drains a mutex-guarded queue in batches of up to kMaxBatch, saves each through
 * DatabaseManager and only then passes it to deliver_. A batch that meets a busy lock goes into
 * kept_, a deque touched only by the writer thread; while kept_ is non-empty every new batch is
 * kept behind it without a save attempt, and saveKept() retries every kRetryInterval, oldest
 * first. Time with nothing queued and nothing kept goes to HistoryKeeper::step(). counts_, queue_,
 * waiting_ and stopping_ are shared with other threads under mutex_.
 */
#include "engine/result_writer.h"

#include <algorithm>
#include <iterator>

#include "core/logger.h"
#include "storage/database_manager.h"

ResultWriter::ResultWriter(std::shared_ptr<DatabaseManager> database, Deliver deliver,
                           std::unique_ptr<HistoryKeeper> keeper)
    : database_(std::move(database)), deliver_(std::move(deliver)), keeper_(std::move(keeper))
{
    // The thread starts in the body, so every member it reads is already built.
    thread_ = std::thread([this] { run(); });
}

ResultWriter::~ResultWriter()
{
    stop();
}

void ResultWriter::submit(ScanResult result)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(result));
        // Only notifies when the thread has marked itself asleep; the exchange clears the mark so
        // a burst of submits wakes it once.
        wake = std::exchange(waiting_, false);
    }
    if (wake)
        signal_.notify_one();
}

void ResultWriter::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    signal_.notify_one();
    // After a join the thread is no longer joinable, so the destructor's second stop() after an
    // explicit one just sets the flag again.
    if (thread_.joinable())
        thread_.join();
}

ResultWriter::Counts ResultWriter::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

void ResultWriter::setWaitingLimit(std::size_t limit)
{
    // A limit of zero is raised to 1.
    waitingLimit_ = std::max<std::size_t>(1, limit);
}

void ResultWriter::run()
{
    std::vector<ScanResult> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!queue_.empty() || stopping_)
                    break;
                // Saves come first: kept results when their retry is due, the
                // history's steps only while nothing is kept.
                const auto now = Clock::now();
                // While results are kept the history keeper is not consulted at all: the retry
                // time alone decides.
                if (!kept_.empty() ? now >= retryAt_ : keeper_ && now >= keeper_->nextStepAt())
                    break;
                waiting_ = true;
                if (!kept_.empty())
                    signal_.wait_until(lock, retryAt_);
                else if (keeper_)
                    signal_.wait_until(lock, keeper_->nextStepAt());
                else
                    signal_.wait(lock);
                waiting_ = false;
            }
            if (queue_.empty() && stopping_)
                break;
            // Example: 2,500 queued results are taken as 1,000, 1,000 and 500 over three rounds;
            // the swap hands queue_ the emptied batch storage.
            if (queue_.size() <= kMaxBatch) {
                batch.swap(queue_);
            } else {
                batch.assign(std::make_move_iterator(queue_.begin()),
                             std::make_move_iterator(queue_.begin() + kMaxBatch));
                queue_.erase(queue_.begin(), queue_.begin() + kMaxBatch);
            }
        }
        // The two else branches are reached only when the wait ended for a due retry or a due
        // history step, so keeper_ is non-null on the last one.
        if (!batch.empty()) {
            record(batch);
            batch.clear();
        } else if (!kept_.empty()) {
            saveKept(kLockWait);
        } else {
            keeper_->step();
        }
    }
    // Stopping: one last, somewhat longer wait for the lock.
    if (!kept_.empty() && !saveKept(kStopLockWait)) {
        gLogger.log(LogLevel::Error, "%zu results not saved: the database was still locked by another program at the stop",
                    kept_.size());
        std::lock_guard lock(mutex_);
        counts_.notSaved += kept_.size();
        counts_.waiting = 0;
        kept_.clear();
    }
}

void ResultWriter::record(std::vector<ScanResult>& batch)
{
    std::vector<bool> saved(batch.size(), false);
    // When results are already kept the database is not touched: saved stays all false, busy is
    // forced true and the whole batch is kept behind them.
    const bool tried = kept_.empty();  // else behind the kept ones, so that the order holds
    bool busy = !tried;
    Clock::duration took{0};
    if (tried) {
        const auto started = Clock::now();
        BatchSave outcome = database_->saveScanResults(batch, kLockWait);
        took = Clock::now() - started;
        saved = std::move(outcome.saved);
        busy = outcome.busy;
    }
    const auto stored = static_cast<std::uint64_t>(std::count(saved.begin(), saved.end(), true));
    if (busy)
        keep(batch, saved);
    // On a full disk the log cannot grow: moving what it holds into the
    // file lets the next transactions reuse its space.
    else if (stored < batch.size())
        database_->checkpoint();
    {
        std::lock_guard lock(mutex_);
        counts_.saved += stored;
        // Kept results are not counted as not saved; those keep() drops over the limit are counted
        // there.
        counts_.notSaved += busy ? 0 : batch.size() - stored;
        counts_.waiting = kept_.size();
        counts_.failing = !busy && stored < batch.size();
        counts_.batches += tried ? 1 : 0;
        counts_.saving += std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    }
    // The batch is delivered after the counts are updated and outside the lock, whether or not it
    // was saved.
    deliver_(batch, saved);
}

void ResultWriter::keep(const std::vector<ScanResult>& batch, const std::vector<bool>& saved)
{
    // The first keep of a lock episode starts its clock, its first retry time and its count of
    // given-up results.
    if (kept_.empty()) {
        lockedSince_ = Clock::now();
        retryAt_ = lockedSince_ + kRetryInterval;
        givenUp_ = 0;
        gLogger.log(LogLevel::Warn, "The database is locked by another program: results are shown at once "
                                    "and saved once it is free");
    }
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (!saved[i])
            kept_.push_back(batch[i]);
    const std::size_t limit = waitingLimit_;
    if (kept_.size() <= limit)
        return;
    // The newest results matter most (they are the current state): the oldest go.
    const std::size_t over = kept_.size() - limit;
    if (givenUp_ == 0)
        gLogger.log(LogLevel::Warn, "The database is still locked and %zu results wait: the oldest are given up",
                    limit);
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(over));
    givenUp_ += over;
    std::lock_guard lock(mutex_);
    counts_.notSaved += over;
}

bool ResultWriter::saveKept(std::chrono::milliseconds wait)
{
    std::vector<ScanResult> part;
    while (!kept_.empty()) {
        const std::size_t size = std::min(kept_.size(), kMaxBatch);
        part.assign(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(size));
        const auto started = Clock::now();
        const BatchSave outcome = database_->saveScanResults(part, wait);
        const auto took = Clock::now() - started;
        std::size_t done = size;
        // Example: flags true, true, false, true make done 2; the third and fourth stay kept for
        // the next retry so order holds. Without busy the whole part is done and its false flags
        // count as not saved.
        if (outcome.busy) {
            // Only those before the first one left unsaved are done with.
            done = static_cast<std::size_t>(std::find(outcome.saved.begin(), outcome.saved.end(), false) -
                                            outcome.saved.begin());
        }
        const auto stored = static_cast<std::uint64_t>(
            std::count(outcome.saved.begin(), outcome.saved.begin() + static_cast<std::ptrdiff_t>(done), true));
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(done));
        bool newcomers = false;
        {
            std::lock_guard lock(mutex_);
            counts_.saved += stored;
            counts_.notSaved += done - stored;
            counts_.waiting = kept_.size();
            counts_.batches += 1;
            counts_.saving += std::chrono::duration_cast<std::chrono::nanoseconds>(took);
            newcomers = !queue_.empty();
        }
        if (outcome.busy) {
            retryAt_ = Clock::now() + kRetryInterval;
            return false;
        }
        // New results are handed on first; the rest of the kept ones right after.
        if (newcomers && !kept_.empty()) {
            // Retrying at once lets run() take the new results first, which record() keeps behind
            // these, and then come straight back to saveKept().
            retryAt_ = Clock::now();
            return false;
        }
    }
    // Reached only once kept_ is empty.
    const double seconds = std::chrono::duration<double>(Clock::now() - lockedSince_).count();
    gLogger.log(LogLevel::Info, "The database is free again after %.1f s: the results kept meanwhile are saved",
                seconds);
    if (givenUp_ > 0)
        gLogger.log(LogLevel::Warn, "%llu results were not saved: more waited while the database was locked than are kept",
                    static_cast<unsigned long long>(givenUp_));
    return true;
}
