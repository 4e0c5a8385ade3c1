// Lifecycle, dispatcher and scan passes of ScanScheduler; starting checks and
// taking their outcomes is in scan_scheduler_worker.cpp.
#include "engine/scan_scheduler.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <utility>

#include "core/app_config.h"
#include "core/logger.h"
#include "engine/path_tracer.h"
#include "engine/probe_carrier.h"
#include "engine/probe_reactor.h"
#include "engine/result_writer.h"
#include "engine/scan_scheduler_trace_recorder.h"
#include "engine/sensor.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"

wxDEFINE_EVENT(EVT_SCAN_PASS_STARTED, wxThreadEvent);
wxDEFINE_EVENT(EVT_SCAN_RESULTS_READY, wxThreadEvent);
wxDEFINE_EVENT(EVT_SCAN_PASS_FINISHED, wxThreadEvent);

ScanScheduler::ScanScheduler(std::shared_ptr<AppConfig> settings,
                             std::shared_ptr<const TargetStore> targets,
                             std::shared_ptr<DatabaseManager> database, wxEvtHandler* sink,
                             std::shared_ptr<Sensor> sensor)
    : settings_(std::move(settings)), targets_(std::move(targets)), database_(std::move(database)),
      sink_(sink),
      sensor_(std::move(sensor)), wallClock_([] { return static_cast<std::int64_t>(std::time(nullptr)); }),
      steadyClock_(steadyMillis)
{
}

ScanScheduler::~ScanScheduler()
{
    stop();
}

unsigned ScanScheduler::workerCountFor(unsigned hardwareThreads)
{
    if (hardwareThreads == 0)
        return 4;
    return std::clamp(2 * hardwareThreads, 4u, 16u);
}

void ScanScheduler::start()
{
    if (dispatcher_.joinable())
        return;
    stopRequested_ = false;
    {
        std::lock_guard lock(stateMutex_);
        wakeRequested_ = false;
        resetRequested_ = false;
    }
    if (!sensor_)
        sensor_ = createSensor();
    const std::size_t inFlight = maxInFlightSetting_ != 0 ? maxInFlightSetting_ : sensor_->preferredInFlight();
    {
        std::lock_guard lock(queueMutex_);
        hosts_.clear();
        ready_ = {};
        inFlight_ = 0;
        maxInFlight_ = std::max<std::size_t>(1, inFlight);
        pendingTotal_ = 0;
    }
    // The carrier's threads are made here, so they probe from this thread's
    // network namespace (a test may run the scheduler inside one).
    carrier_ = sensor_->carrier(maxInFlight_);
    if (auto* reactor = dynamic_cast<ProbeReactor*>(carrier_.get()); reactor != nullptr && database_) {
        tracer_ = std::make_unique<PathTracer>(*reactor);
        traces_ = std::make_unique<TraceRecorder>(
            [tracer = tracer_.get()](const std::string& host, TraceReason reason, TraceRecorder::Done done) {
                return tracer->trace(host, AF_UNSPEC, reason, std::move(done));
            },
            database_, wallClock_);
    }
    if (database_) {
        std::unique_ptr<HistoryKeeper> keeper;
        if (historyLimits_.enabled)
            keeper = std::make_unique<HistoryKeeper>(
                database_, [settings = settings_] { return settings->historyDays(); }, wallClock_,
                [this] { return idle(); }, historyLimits_);
        writer_ = std::make_unique<ResultWriter>(
            database_,
            [this](std::vector<ScanResult>& batch, const std::vector<bool>&) { deliver(batch); },
            std::move(keeper));
    }
    dispatcher_ = std::thread([this] { dispatcherLoop(); });
    gLogger.log(LogLevel::Info, "Scan scheduler started with up to %zu probes in flight", maxInFlight_);
}

void ScanScheduler::stop()
{
    {
        std::lock_guard lock(stateMutex_);
        stopRequested_ = true;
    }
    stateSignal_.notify_all();
    if (!dispatcher_.joinable())
        return;
    dispatcher_.join();
    gLogger.log(LogLevel::Info, "Scan scheduler stopped");
    std::set<std::string> dropped;
    {
        std::unique_lock lock(queueMutex_);
        for (const auto& [host, state] : hosts_)
            if (!state.queued.empty())
                dropped.insert(host);
        hosts_.clear();
        ready_ = {};
        pendingTotal_ = 0;
        // Checks in flight end by their own deadlines; their results are
        // still recorded and delivered.
        queueSignal_.wait(lock, [this] { return inFlight_ == 0; });
    }
    // A trace is never worth holding a stop up for.
    if (tracer_)
        tracer_->cancelAll();
    carrier_.reset();
    traces_.reset();
    tracer_.reset();
    if (writer_) {
        writer_->stop();
        const ResultWriter::Counts counts = writer_->counts();
        std::lock_guard lock(resultsMutex_);
        savedBefore_.saved += counts.saved;
        savedBefore_.notSaved += counts.notSaved;
        savedBefore_.saving += counts.saving;
        writer_.reset();
    }
    // A host whose jobs were dropped has not been probed: without this it
    // would wait a whole period (an hour, for some) after the next start.
    // The dispatcher is joined, so nothing else touches the map now.
    for (const std::string& host : dropped)
        lastScan_.erase(host);
}

bool ScanScheduler::isRunning() const
{
    return dispatcher_.joinable();
}

void ScanScheduler::requestScanNow()
{
    {
        std::lock_guard lock(stateMutex_);
        wakeRequested_ = true;
        resetRequested_ = true;
    }
    stateSignal_.notify_all();
}

std::vector<ScanResult> ScanScheduler::takeResults()
{
    std::lock_guard lock(resultsMutex_);
    std::vector<ScanResult> batch = std::move(results_);
    results_.clear();
    resultsPosted_ = false;
    return batch;
}

ScanScheduler::SaveCounts ScanScheduler::saveCounts() const
{
    SaveCounts counts;
    {
        std::lock_guard lock(const_cast<std::mutex&>(resultsMutex_));
        counts = savedBefore_;
    }
    // Only start() and stop() (the caller's thread) replace the writer.
    if (writer_) {
        const ResultWriter::Counts now = writer_->counts();
        counts.saved += now.saved;
        counts.notSaved += now.notSaved;
        counts.waiting = now.waiting;
        counts.saving += now.saving;
        counts.failing = now.failing;
    }
    return counts;
}

void ScanScheduler::dispatcherLoop()
{
    runPass();
    for (;;) {
        std::unique_lock lock(stateMutex_);
        const auto deadline = std::chrono::steady_clock::now() + wakeInterval_;
        stateSignal_.wait_until(lock, deadline, [this] { return stopRequested_ || wakeRequested_; });
        if (stopRequested_)
            return;
        // Cleared once the wait has seen it, so a request that arrives while a
        // pass runs still wakes the following wait at once.
        wakeRequested_ = false;
        lock.unlock();
        runPass();
    }
}

void ScanScheduler::runPass()
{
    {
        std::lock_guard lock(stateMutex_);
        if (resetRequested_) {
            lastScan_.clear();
            resetRequested_ = false;
        }
    }
    // The wall clock only dates the results: an NTP step must neither hold
    // probes back nor make every target due at once.
    const std::int64_t now = wallClock_();
    const std::int64_t steadyNow = steadyClock_();
    const std::int32_t globalPeriod = settings_->scanPeriod();
    // The store's current list, made once per change: jobs share it.
    const std::shared_ptr<const std::vector<Target>> targets = targets_->targets();

    std::vector<const Target*> due;
    for (const Target& target : *targets) {
        if (!target.enabled || target.services.empty())
            continue;
        const std::int64_t periodMs = std::int64_t{target.effectiveScanPeriod(globalPeriod)} * 1000;
        const auto last = lastScan_.find(target.hostname);
        if (last == lastScan_.end() || steadyNow - last->second >= periodMs)
            due.push_back(&target);
    }
    if (due.empty())
        return;

    std::size_t count = 0;
    bool becameBusy = false;
    Launch startable;
    std::vector<const Target*> queued;
    {
        std::lock_guard lock(queueMutex_);
        becameBusy = pendingTotal_ == 0;
        for (const Target* target : due) {
            // Still probing from an earlier pass: its last time stays, so the
            // first pass after its jobs are done picks it up.
            auto [entry, fresh] = hosts_.try_emplace(target->hostname);
            HostState& host = entry->second;
            if (!fresh && host.pending != 0)
                continue;
            // All jobs of one target in one pass share this one copy.
            const std::shared_ptr<const Target> shared(targets, target);
            for (const Service& service : target->services) {
                const std::uint64_t order = nextOrder_++;
                if (!host.busy && host.queued.empty())
                    ready_.push(ReadyHost{order, &host});
                ++host.pending;
                host.queued.push_back(QueuedJob{order, ProbeJob{shared, service, now}});
                ++count;
            }
            queued.push_back(target);
        }
        pendingTotal_ += count;
        becameBusy = becameBusy && count > 0;
        // Sent inside the lock: a fast check could otherwise finish the whole
        // period and post its finished event before this started event.
        if (becameBusy)
            post(EVT_SCAN_PASS_STARTED);
        startable = takeStartable();
    }
    for (const Target* target : queued)
        lastScan_[target->hostname] = steadyNow;
    if (becameBusy)
        gLogger.log(LogLevel::Info, "Scan scheduler: scan pass starting (%zu probes)", count);
    launch(std::move(startable));
}

bool ScanScheduler::idle()
{
    std::lock_guard lock(queueMutex_);
    return pendingTotal_ == 0;
}

void ScanScheduler::post(wxEventType type) const
{
    if (sink_ == nullptr)
        return;
    // wxQueueEvent takes ownership of the event.
    wxQueueEvent(sink_, std::make_unique<wxThreadEvent>(type, 0).release());
}
