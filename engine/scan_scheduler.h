#pragma once
// Runs the probes: decides when each target is due, turns it into one job per
// service, probes on a pool of workers (never two at once on one host, while
// other hosts overtake), records every result and hands the results to the
// window through three queued events and takeResults().
//
// Locks: state (stop/wake/reset flags), queue (jobs, busy hosts, pending
// counts) and results (buffer, posted flag). None is ever taken while
// another is held, and none is held during a probe or a database save.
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "model/scan_result.h"
#include "model/service.h"
#include "model/target.h"

class AppConfig;
class DatabaseManager;
class Sensor;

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

    /// Starts nothing. Settings are required; the sink (not owned) and the
    /// database may be null; a null sensor is created with createSensor() on
    /// the first start.
    ScanScheduler(std::shared_ptr<AppConfig> settings, std::shared_ptr<DatabaseManager> database,
                  wxEvtHandler* sink, std::shared_ptr<Sensor> sensor = nullptr);
    /// Stops first.
    ~ScanScheduler();
    ScanScheduler(const ScanScheduler&) = delete;
    ScanScheduler& operator=(const ScanScheduler&) = delete;

    /// Starts the workers and the dispatcher; nothing if already running.
    void start();
    /// Joins every thread and drops the queued jobs; probes in flight finish,
    /// are recorded and buffered first.
    void stop();
    /// True while the dispatcher thread exists.
    bool isRunning() const;
    /// Makes every target due and runs a pass at once.
    void requestScanNow();
    /// Moves out the buffered results, oldest first, and re-arms the results-ready event.
    std::vector<ScanResult> takeResults();

    /// Twice the hardware threads, within 4..16; 4 when unknown (0).
    static unsigned workerCountFor(unsigned hardwareThreads);

    // For tests and benchmarks; call before start.
    void setProbeTimeoutMs(int timeoutMs) { probeTimeoutMs_ = timeoutMs; }
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }
    void setSteadyClock(SteadyClock clock) { steadyClock_ = std::move(clock); }
    void setWakeInterval(std::chrono::milliseconds interval) { wakeInterval_ = interval; }

private:
    void dispatcherLoop();
    void runPass();
    void workerLoop();
    ScanResult probe(const ProbeJob& job) const;
    void bufferResult(ScanResult result);
    void finishJob(const std::string& host);
    void post(wxEventType type) const;

    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<DatabaseManager> database_;
    wxEvtHandler* sink_ = nullptr;
    // Written by the dispatcher before it queues the first job; the queue
    // lock orders that write before every worker's read.
    std::shared_ptr<Sensor> sensor_;
    std::thread dispatcher_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopRequested_{false};

    std::mutex stateMutex_;
    std::condition_variable stateSignal_;
    bool wakeRequested_ = false;
    bool resetRequested_ = false;

    std::mutex queueMutex_;
    std::condition_variable queueSignal_;
    std::deque<ProbeJob> queue_;
    std::set<std::string> busyHosts_;
    std::map<std::string, std::size_t> pendingPerHost_;
    std::size_t pendingTotal_ = 0;

    std::mutex resultsMutex_;
    std::vector<ScanResult> results_;
    bool resultsPosted_ = false;

    // Steady-clock milliseconds at which each host's jobs were last queued.
    // Dispatcher thread only (its reset happens under the state lock; stop
    // edits it once the dispatcher has been joined).
    std::map<std::string, std::int64_t> lastScan_;

    int probeTimeoutMs_ = kProbeTimeoutMs;
    WallClock wallClock_;
    SteadyClock steadyClock_;
    std::chrono::milliseconds wakeInterval_ = kWakeInterval;
};
