#pragma once
// Runs the probes: decides when each target is due, turns it into one job per
// service, keeps checks in flight through the sensor's carrier (never two at
// once on one host, while other hosts overtake), records every result and
// hands the results to the window through three queued events and
// takeResults().
//
// How the work is carried:
//   - the carrier runs the checks: for the platform's engine one event loop
//     with up to a few thousand checks in flight (a silent host holds a
//     parked check, not a thread); for a sensor that can only block, a pool
//     of threads;
//   - the jobs of each host wait in a queue of their own; a free host's first
//     job is started as soon as there is room in flight, earliest queued
//     first, so a job never waits while one of a free host is queued behind it;
//   - with a database, one writer saves the results in batched transactions
//     and only then hands them on (see ResultWriter), and keeps the history
//     within the days the settings keep.
//
// Locks: state (stop/wake/reset flags), queue (jobs, hosts, counts) and
// results (buffer, posted flag); the carrier and the writer have their own.
// No scheduler lock is ever taken while another is held, and none is held
// during a probe or a database save.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <wx/event.h>

#include "engine/history_keeper.h"
#include "model/scan_result.h"
#include "model/service.h"
#include "model/target.h"

class AppConfig;
class DatabaseManager;
class PathTracer;
class ProbeCarrier;
class ResultWriter;
class TraceRecorder;
class Sensor;
struct SensorResult;
class TargetStore;

// Queued to the sink with id 0 and no payload. wxThreadEvent rather than a
// command event: the engine builds on wxBase only, and this is the event type
// wxBase offers for crossing threads.
wxDECLARE_EVENT(EVT_SCAN_PASS_STARTED, wxThreadEvent);
wxDECLARE_EVENT(EVT_SCAN_RESULTS_READY, wxThreadEvent);
wxDECLARE_EVENT(EVT_SCAN_PASS_FINISHED, wxThreadEvent);

/// One queued probe. All jobs of one target in one pass share the target copy.
struct ProbeJob {
    std::shared_ptr<const Target> target;
    Service service;
    std::int64_t enqueuedAt = 0;  ///< Unix seconds of the pass; becomes scanned_at
};

class ScanScheduler {
public:
    static constexpr int kProbeTimeoutMs = 5000;
    static constexpr std::chrono::milliseconds kWakeInterval{1000};

    /// Unix seconds; the pass reads it once, to date its results.
    using WallClock = std::function<std::int64_t()>;
    /// Monotonic milliseconds; decides when a target is due.
    using SteadyClock = std::function<std::int64_t()>;

    /// What the writer did since the scheduler was made.
    struct SaveCounts {
        std::uint64_t saved = 0;     ///< results in the database
        std::uint64_t notSaved = 0;  ///< results handed on without being stored
        /// Handed on while another program held the database's lock, and
        /// kept to be saved once it is free.
        std::uint64_t waiting = 0;
        std::chrono::nanoseconds saving{0};
        /// The last batch had results that could not be saved (full disk, read-only file).
        bool failing = false;
    };

    /// Starts nothing. Settings and targets are required: each pass probes
    /// the targets' current list. The sink (not owned) and the database may be
    /// null; a null sensor is created with createSensor() on the first start.
    ScanScheduler(std::shared_ptr<AppConfig> settings, std::shared_ptr<const TargetStore> targets,
                  std::shared_ptr<DatabaseManager> database, wxEvtHandler* sink,
                  std::shared_ptr<Sensor> sensor = nullptr);
    /// Stops first.
    ~ScanScheduler();
    ScanScheduler(const ScanScheduler&) = delete;
    ScanScheduler& operator=(const ScanScheduler&) = delete;

    /// Starts the carrier, the writer and the dispatcher; nothing if already running.
    void start();
    /// Joins every thread and drops the queued jobs; probes in flight finish
    /// (each within its timeout), are recorded and buffered first. Nothing is
    /// recorded after it returns.
    void stop();
    /// True while the dispatcher thread exists.
    bool isRunning() const;
    /// Makes every target due and runs a pass at once.
    void requestScanNow();
    /// Moves out the buffered results, oldest first, and re-arms the results-ready event.
    std::vector<ScanResult> takeResults();
    /// Results saved and not saved so far.
    SaveCounts saveCounts() const;

    /// Twice the hardware threads, within 4..16; 4 when unknown (0): the
    /// checks in flight for a sensor that can only block.
    static unsigned workerCountFor(unsigned hardwareThreads);

    // For tests and benchmarks; call before start.
    void setProbeTimeoutMs(int timeoutMs) { probeTimeoutMs_ = timeoutMs; }
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }
    void setSteadyClock(SteadyClock clock) { steadyClock_ = std::move(clock); }
    void setWakeInterval(std::chrono::milliseconds interval) { wakeInterval_ = interval; }
    /// Checks in flight at most (0: what the sensor prefers).
    void setMaxProbesInFlight(std::size_t count) { maxInFlightSetting_ = count; }
    void setHistoryLimits(HistoryKeeper::Limits limits) { historyLimits_ = limits; }

private:
    struct QueuedJob {
        std::uint64_t order;  ///< queue position: earlier jobs go first
        ProbeJob job;
    };
    struct HostState {
        std::deque<QueuedJob> queued;
        bool busy = false;         ///< a check of this host is in flight
        std::size_t pending = 0;   ///< queued, in flight or not yet delivered
    };
    // Points into hosts_, whose entries stay put until they are erased,
    // which happens only once nothing of theirs is queued (or at a stop,
    // which empties both).
    struct ReadyHost {
        std::uint64_t order;  ///< of the host's first queued job
        HostState* host;
        bool operator>(const ReadyHost& other) const { return order > other.order; }
    };
    using Launch = std::vector<ProbeJob>;

    void dispatcherLoop();
    void runPass();
    Launch takeStartable();
    void launch(Launch jobs);
    void onProbeDone(const ProbeJob& job, SensorResult outcome);
    void checkAgain(const ProbeJob& job);
    void checkEnded(const ProbeJob& job, bool again);
    ScanResult resultOf(const ProbeJob& job, SensorResult outcome) const;
    void deliver(std::vector<ScanResult>& batch);
    void bufferResults(std::vector<ScanResult>& batch);
    void finishJobs(const std::unordered_map<std::string, std::size_t>& perHost, std::size_t delivered);
    bool idle();
    void post(wxEventType type) const;

    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<const TargetStore> targets_;
    std::shared_ptr<DatabaseManager> database_;
    wxEvtHandler* sink_ = nullptr;
    // Made by start() when none was given; kept across stop and start.
    std::shared_ptr<Sensor> sensor_;
    std::unique_ptr<ProbeCarrier> carrier_;
    // Path traces on the carrier's loop (when it is the reactor and there is
    // a database); both end after the carrier, whose checks report to them.
    std::unique_ptr<PathTracer> tracer_;
    std::unique_ptr<TraceRecorder> traces_;
    std::unique_ptr<ResultWriter> writer_;
    std::thread dispatcher_;
    std::atomic<bool> stopRequested_{false};

    std::mutex stateMutex_;
    std::condition_variable stateSignal_;
    bool wakeRequested_ = false;
    bool resetRequested_ = false;

    std::mutex queueMutex_;
    std::condition_variable queueSignal_;  ///< a check in flight ended (stop waits for all)
    std::unordered_map<std::string, HostState> hosts_;
    std::priority_queue<ReadyHost, std::vector<ReadyHost>, std::greater<ReadyHost>> ready_;
    std::uint64_t nextOrder_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t maxInFlight_ = 1;
    std::size_t pendingTotal_ = 0;
    std::atomic<bool> notCheckedLogged_{false};  ///< in this busy period

    std::mutex resultsMutex_;
    std::vector<ScanResult> results_;
    bool resultsPosted_ = false;
    SaveCounts savedBefore_;  ///< of writers already gone (under the results lock)

    // Steady-clock milliseconds at which each host's jobs were last queued.
    // Dispatcher thread only (its reset happens under the state lock; stop
    // edits it once the dispatcher has been joined).
    std::unordered_map<std::string, std::int64_t> lastScan_;

    int probeTimeoutMs_ = kProbeTimeoutMs;
    WallClock wallClock_;
    SteadyClock steadyClock_;
    std::chrono::milliseconds wakeInterval_ = kWakeInterval;
    std::size_t maxInFlightSetting_ = 0;
    HistoryKeeper::Limits historyLimits_;
};
