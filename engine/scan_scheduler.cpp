// Lifecycle, dispatcher and scan passes of ScanScheduler; the workers are in
// scan_scheduler_worker.cpp.
#include "engine/scan_scheduler.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "core/app_config.h"
#include "core/logger.h"
#include "engine/sensor.h"
#include "model/target_manager.h"

wxDEFINE_EVENT(EVT_SCAN_PASS_STARTED, wxThreadEvent);
wxDEFINE_EVENT(EVT_SCAN_RESULTS_READY, wxThreadEvent);
wxDEFINE_EVENT(EVT_SCAN_PASS_FINISHED, wxThreadEvent);

ScanScheduler::ScanScheduler(std::shared_ptr<AppConfig> settings,
                             std::shared_ptr<DatabaseManager> database, wxEvtHandler* sink,
                             std::shared_ptr<Sensor> sensor)
    : settings_(std::move(settings)), database_(std::move(database)), sink_(sink),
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
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
        busyHosts_.clear();
        pendingPerHost_.clear();
        pendingTotal_ = 0;
    }
    const unsigned count = workerCountFor(std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i)
        workers_.emplace_back([this] { workerLoop(); });
    dispatcher_ = std::thread([this] { dispatcherLoop(); });
    gLogger.log(LogLevel::Info, "Scan scheduler started with %u probe workers", count);
}

void ScanScheduler::stop()
{
    {
        std::lock_guard lock(stateMutex_);
        stopRequested_ = true;
    }
    stateSignal_.notify_all();
    if (dispatcher_.joinable()) {
        dispatcher_.join();
        gLogger.log(LogLevel::Info, "Scan scheduler stopped");
    }
    std::set<std::string> dropped;
    {
        std::lock_guard lock(queueMutex_);
        for (const ProbeJob& job : queue_)
            dropped.insert(job.target->hostname);
        queue_.clear();
        busyHosts_.clear();
        pendingPerHost_.clear();
        pendingTotal_ = 0;
    }
    queueSignal_.notify_all();
    // A host whose jobs were dropped has not been probed: without this it
    // would wait a whole period (an hour, for some) after the next start.
    // The dispatcher is joined, so nothing else touches the map now.
    for (const std::string& host : dropped)
        lastScan_.erase(host);
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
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

void ScanScheduler::dispatcherLoop()
{
    if (!sensor_)
        sensor_ = createSensor();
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
    const std::vector<Target> targets = TargetManager::instance().snapshotTargets();

    std::set<std::string> pendingHosts;
    {
        std::lock_guard lock(queueMutex_);
        for (const auto& [host, count] : pendingPerHost_)
            if (count != 0)
                pendingHosts.insert(host);
    }

    std::vector<ProbeJob> jobs;
    for (const Target& target : targets) {
        if (!target.enabled || target.services.empty())
            continue;
        const std::int64_t periodMs = std::int64_t{target.effectiveScanPeriod(globalPeriod)} * 1000;
        const auto last = lastScan_.find(target.hostname);
        if (last != lastScan_.end() && steadyNow - last->second < periodMs)
            continue;
        // Still probing from an earlier pass: its last time stays, so the first
        // pass after its jobs are done picks it up.
        if (pendingHosts.count(target.hostname) != 0)
            continue;
        const auto shared = std::make_shared<const Target>(target);
        for (const Service& service : target.services)
            jobs.push_back(ProbeJob{shared, service, now});
        lastScan_[target.hostname] = steadyNow;
    }
    if (jobs.empty())
        return;

    const std::size_t count = jobs.size();
    bool becameBusy = false;
    {
        std::lock_guard lock(queueMutex_);
        becameBusy = pendingTotal_ == 0;
        pendingTotal_ += count;
        for (auto& job : jobs) {
            ++pendingPerHost_[job.target->hostname];
            queue_.push_back(std::move(job));
        }
        // Sent inside the lock: a fast worker could otherwise finish the whole
        // period and post its finished event before this started event.
        if (becameBusy)
            post(EVT_SCAN_PASS_STARTED);
    }
    queueSignal_.notify_all();
    if (becameBusy)
        gLogger.log(LogLevel::Info, "Scan scheduler: scan pass starting (%zu probes)", count);
}

void ScanScheduler::post(wxEventType type) const
{
    if (sink_ == nullptr)
        return;
    // wxQueueEvent takes ownership of the event.
    wxQueueEvent(sink_, std::make_unique<wxThreadEvent>(type, 0).release());
}
