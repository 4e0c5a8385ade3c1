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
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    /// Receives each saved batch (on the writer's thread) with one flag per
    /// result: true when it is in the database.
    using Deliver = std::function<void(std::vector<ScanResult>& batch, const std::vector<bool>& saved)>;

    struct Counts {
        std::uint64_t saved = 0;
        std::uint64_t notSaved = 0;
        std::uint64_t batches = 0;
        std::chrono::nanoseconds saving{0};  ///< time spent in the database's batch saves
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

private:
    void run();

    std::shared_ptr<DatabaseManager> database_;
    Deliver deliver_;
    std::unique_ptr<HistoryKeeper> keeper_;

    mutable std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<ScanResult> queue_;
    bool waiting_ = false;  ///< the thread sleeps and needs a wake-up
    bool stopping_ = false;
    Counts counts_;
    std::thread thread_;
};
