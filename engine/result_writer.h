#pragma once
// The one writer of probe results. Results come in from the carrier's
// threads; the writer saves whatever has gathered in one transaction (while
// one batch is being flushed to the disk the next one gathers: group
// commit), and only after the commit hands the batch on, so the window never
// sees a result that a crash could still take from the database. A result
// that cannot be saved at all (disk full, read-only file) is logged by the
// database and handed on all the same, marked as not saved: an outage is
// never hidden because the disk is full, and saving resumes by itself with
// the next batch once there is room. Between batches, while nothing waits to
// be saved, it lets a HistoryKeeper take its bounded steps.
//
// While another connection holds the write lock (a backup, a sqlite3 shell
// with an open transaction, the one-time compaction of an older file), no
// save waits out the busy timeout: a batch that finds the lock is handed on
// at once, marked not saved, and kept; later results queue behind it, so
// that all are saved in the order they came once the lock is free. What is
// kept is bounded: past the limit the oldest give way, counted and logged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/history_keeper.h"
#include "model/scan_result.h"

class DatabaseManager;

class ResultWriter {
public:
    /// Results per transaction at most: the window's reads wait for one
    /// transaction at worst.
    static constexpr std::size_t kMaxBatch = 1000;
    /// How long one save waits for another connection's write lock.
    static constexpr std::chrono::milliseconds kLockWait{100};
    /// Between two tries to save what was kept while the file was locked.
    static constexpr std::chrono::milliseconds kRetryInterval{500};
    /// What a stop waits at most for the lock, to save what is still kept.
    static constexpr std::chrono::milliseconds kStopLockWait{1000};
    /// Results kept for saving at most (a few tens of megabytes).
    static constexpr std::size_t kWaitingLimit = 100000;

    /// Receives each saved batch (on the writer's thread) with one flag per
    /// result: true when it is in the database.
    using Deliver = std::function<void(std::vector<ScanResult>& batch, const std::vector<bool>& saved)>;

    struct Counts {
        std::uint64_t saved = 0;
        std::uint64_t notSaved = 0;  ///< handed on and never saved
        std::uint64_t waiting = 0;   ///< handed on and kept, to be saved once the lock is free
        std::uint64_t batches = 0;
        std::chrono::nanoseconds saving{0};  ///< time spent in the database's batch saves
        /// The last batch had results that could not be saved for another
        /// reason than a lock (full disk, read-only file).
        bool failing = false;
    };

    /// Starts the thread. keeper may be null (no history maintenance).
    ResultWriter(std::shared_ptr<DatabaseManager> database, Deliver deliver, std::unique_ptr<HistoryKeeper> keeper);
    /// stop().
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    /// Queues one result; safe from any thread.
    void submit(ScanResult result);
    /// Saves and hands on everything queued, then ends the thread.
    void stop();
    Counts counts() const;
    /// Fewer results kept while locked out (tests); call before results come.
    void setWaitingLimit(std::size_t limit);

private:
    using Clock = std::chrono::steady_clock;

    void run();
    /// Saves one batch (or keeps it behind those already kept) and hands it on.
    void record(std::vector<ScanResult>& batch);
    /// Keeps the results of batch whose flag is false, behind those kept already.
    void keep(const std::vector<ScanResult>& batch, const std::vector<bool>& saved);
    /// Saves kept results in order, a batch at a time, while the lock is free
    /// and nothing new waits; false when some are still kept.
    bool saveKept(std::chrono::milliseconds wait);

    std::shared_ptr<DatabaseManager> database_;
    Deliver deliver_;
    std::unique_ptr<HistoryKeeper> keeper_;

    mutable std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<ScanResult> queue_;
    bool waiting_ = false;  ///< the thread sleeps and needs a wake-up
    bool stopping_ = false;
    Counts counts_;
    std::atomic<std::size_t> waitingLimit_{kWaitingLimit};

    // The writer's thread only.
    std::deque<ScanResult> kept_;
    Clock::time_point retryAt_;
    Clock::time_point lockedSince_;
    std::uint64_t givenUp_ = 0;  ///< of the kept results, since the lock was found

    std::thread thread_;
};
