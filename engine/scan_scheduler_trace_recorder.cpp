/*
 * Turns each batch of results into per-host trace decisions, starts those traces through the Start
 * callback, and hands finished traces to a saver thread that writes them to the database. decide()
 * updates the host states under stateMutex_. save() and saverLoop() share the toSave_ queue under
 * saveMutex_.
 */
#include "engine/scan_scheduler_trace_recorder.h"

#include "storage/database_manager.h"

TraceRecorder::TraceRecorder(Start start, std::shared_ptr<DatabaseManager> database, WallClock clock)
    : start_(std::move(start)), database_(std::move(database)), clock_(std::move(clock))
{
    // save() returns early without a database, so nothing is ever queued when no saver thread
    // exists.
    if (database_)
        saver_ = std::thread([this] { saverLoop(); });
}

TraceRecorder::~TraceRecorder()
{
    {
        std::lock_guard lock(saveMutex_);
        stopping_ = true;
    }
    saveSignal_.notify_all();
    // The saver checks stopping_ only after emptying the queue, so this join waits for every
    // queued trace to be saved.
    if (saver_.joinable())
        saver_.join();
}

std::vector<std::pair<std::string, TraceReason>> TraceRecorder::decide(const std::vector<ScanResult>& batch)
{
    std::vector<std::pair<std::string, TraceReason>> out;
    const std::int64_t now = clock_();
    std::lock_guard lock(stateMutex_);
    for (const ScanResult& result : batch) {
        if (result.maintenance)
            continue;
        HostState& host = hosts_[result.hostname];
        // A host counts as failing while any service's last result was not Available. With
        // services a and b: a fails gives an outage; b fails gives nothing; a recovers gives
        // nothing; b recovers gives a recovery.
        const bool wasFailing = !host.failing.empty();
        if (result.status == ProbeStatus::Available)
            host.failing.erase(result.svc_name);
        else
            host.failing.insert(result.svc_name);
        const bool failing = !host.failing.empty();
        if (failing && !wasFailing) {
            out.emplace_back(result.hostname, TraceReason::Outage);
        } else if (!failing && wasFailing) {
            out.emplace_back(result.hostname, TraceReason::Recovery);
        } else if (!failing) {
            // Looked up once per host. With no stored baseline it becomes 0, which makes the first
            // healthy result due.
            if (host.baselineAt < 0) {
                const auto stored =
                    database_ ? database_->loadLatestTrace(result.hostname, TraceReason::Baseline) : std::nullopt;
                host.baselineAt = stored ? stored->startedAt : 0;
            }
            if (now - host.baselineAt >= kBaselineAgeSeconds) {
                // Set before the trace starts, so a later healthy result in the same batch does
                // not ask again.
                host.baselineAt = now;
                out.emplace_back(result.hostname, TraceReason::Baseline);
            }
        }
    }
    return out;
}

void TraceRecorder::observe(const std::vector<ScanResult>& batch)
{
    for (const auto& [host, reason] : decide(batch)) {
        const std::int64_t startedAt = clock_();
        const bool started = start_(host, reason, [this, host = host, reason = reason, startedAt](TraceResult result) {
            save(host, reason, startedAt, std::move(result));
        });
        // A declined baseline is due again at the next healthy result.
        if (!started && reason == TraceReason::Baseline) {
            std::lock_guard lock(stateMutex_);
            hosts_[host].baselineAt = 0;
        }
    }
}

void TraceRecorder::save(const std::string& host, TraceReason reason, std::int64_t startedAt, TraceResult result)
{
    if (!database_)
        return;
    StoredTrace stored;
    stored.hostname = host;
    stored.reason = reason;
    stored.startedAt = startedAt;
    stored.trace = std::move(result);
    {
        std::lock_guard lock(saveMutex_);
        toSave_.push_back(std::move(stored));
    }
    saveSignal_.notify_one();
}

void TraceRecorder::saverLoop()
{
    std::unique_lock lock(saveMutex_);
    for (;;) {
        saveSignal_.wait(lock, [this] { return stopping_ || !toSave_.empty(); });
        while (!toSave_.empty()) {
            StoredTrace next = std::move(toSave_.front());
            toSave_.pop_front();
            // Unlocked during the save so that save() calls from other threads do not wait on the
            // database.
            lock.unlock();
            database_->saveTrace(next);
            lock.lock();
        }
        if (stopping_)
            return;
    }
}
