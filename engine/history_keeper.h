#pragma once
// Keeps the detailed history bounded: deletes results older than the days
// the settings keep (0: all), in steps short enough that no save and no read
// of the window waits long for one, and gives the freed space back to the
// file system. The latest state and the daily roll-up are never touched, so
// every figure the window shows stays the same. Run by the result writer
// between its batches; nothing here runs on the window's thread. The one
// rewrite of an older file runs on a thread of its own, so that the writer
// goes on handing results on meanwhile.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class DatabaseManager;

class HistoryKeeper {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        /// False: the history is left alone (the scheduler makes no keeper).
        bool enabled = true;
        /// Time between two runs; the first comes soon after start.
        std::chrono::milliseconds interval = std::chrono::hours(1);
        std::chrono::milliseconds firstRunAfter = std::chrono::seconds(30);
        /// What one step may take; the rows per step follow from it.
        std::chrono::milliseconds stepBudget{20};
        /// Rest between steps, so that saves and the window go first.
        std::chrono::milliseconds pause{10};
        /// Free space is given back once it is at least this share of the file.
        double releaseShare = 0.10;
        /// A file without incremental vacuum is rewritten once when at least
        /// this much of it, and this share, is free, while nothing is probed.
        std::int64_t compactBytes = 64LL * 1024 * 1024;
        double compactShare = 0.25;
    };

    /// The fewest days kept, whatever the setting: the window's figures over
    /// 24 hours and 7 days (uptime column, statistics) read the history from
    /// the start of the day their window begins in, up to 8 days back. With
    /// less of it kept they would change with the setting.
    static constexpr int kMinimumDays = 8;

    /// days: the days to keep (read at every run; 0 keeps everything; fewer
    /// than kMinimumDays keep kMinimumDays).
    /// now: Unix seconds (results are dated by the wall clock).
    /// idle: true while the scheduler has nothing pending (the one-time
    /// rewrite of an older file waits for that).
    HistoryKeeper(std::shared_ptr<DatabaseManager> database, std::function<int()> days,
                  std::function<std::int64_t()> now, std::function<bool()> idle, Limits limits);
    HistoryKeeper(std::shared_ptr<DatabaseManager> database, std::function<int()> days,
                  std::function<std::int64_t()> now, std::function<bool()> idle)
        : HistoryKeeper(std::move(database), std::move(days), std::move(now), std::move(idle), Limits{})
    {
    }

    /// When the next step is due.
    Clock::time_point nextStepAt() const { return next_; }
    /// Stops a compaction that still runs (the file stays as it was) and waits for it.
    ~HistoryKeeper();
    HistoryKeeper(const HistoryKeeper&) = delete;
    HistoryKeeper& operator=(const HistoryKeeper&) = delete;

    /// Runs one bounded step (prune, release, or start the compaction) if one is due.
    void step();

    /// True while a run is under way (between its steps) or the compaction runs.
    bool busy() const { return phase_ != Phase::Waiting || compacting_; }
    /// How long the last step held the database for a write (a pruning or
    /// release step; 0 for the others); for benchmarks.
    std::chrono::microseconds lastStepTime() const { return lastStepTime_; }
    /// Rows deleted since creation.
    std::int64_t rowsPruned() const { return rowsPruned_; }

private:
    enum class Phase { Waiting, Pruning, Releasing };

    int daysKept() const;
    void beginRun();
    void pruneStep();
    void releaseStep();
    void finishRun();
    void maybeCompact();

    std::shared_ptr<DatabaseManager> database_;
    std::function<int()> days_;
    std::function<std::int64_t()> now_;
    std::function<bool()> idle_;
    Limits limits_;

    Phase phase_ = Phase::Waiting;
    Clock::time_point next_;
    std::int64_t cutoff_ = 0;
    std::int64_t cursor_ = 0;
    std::int64_t span_ = 250;  // rows; a first step on a cold file costs most per row
    int releasePages_ = 512;
    bool releasing_ = false;
    std::int64_t runDeleted_ = 0;
    bool compactionTried_ = false;
    std::chrono::microseconds lastStepTime_{0};
    std::int64_t rowsPruned_ = 0;
    std::atomic<bool> compacting_{false};
    std::atomic<bool> cancelCompaction_{false};
    std::thread compaction_;
};
