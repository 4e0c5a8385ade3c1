// The probe workers of ScanScheduler: take the first job of a free host,
// probe, record, buffer, and close the busy period when the last job ends.
#include <algorithm>
#include <iterator>
#include <utility>

#include "core/logger.h"
#include "engine/scan_scheduler.h"
#include "engine/sensor.h"
#include "storage/database_manager.h"

void ScanScheduler::workerLoop()
{
    for (;;) {
        ProbeJob job;
        {
            std::unique_lock lock(queueMutex_);
            auto next = queue_.end();
            // Jobs of a host that is being probed are passed over, so one host
            // never sees two probes at once and never holds up other hosts.
            queueSignal_.wait(lock, [&] {
                if (stopRequested_)
                    return true;
                next = std::find_if(queue_.begin(), queue_.end(), [&](const ProbeJob& queued) {
                    return busyHosts_.count(queued.target->hostname) == 0;
                });
                return next != queue_.end();
            });
            if (stopRequested_)
                return;
            job = std::move(*next);
            queue_.erase(next);
            busyHosts_.insert(job.target->hostname);
        }
        ScanResult result = probe(job);
        // Recorded before the window sees it; a failed save is logged by the
        // database and the result is still shown.
        if (database_)
            database_->saveScanResult(result);
        bufferResult(std::move(result));
        finishJob(job.target->hostname);
    }
}

ScanResult ScanScheduler::probe(const ProbeJob& job) const
{
    const Target& target = *job.target;
    const Service& service = job.service;
    const std::string& host = target.probeAddress();
    SensorResult outcome = probeService(*sensor_, host, service.protocol, service.port,
                                        target.effectiveExpectedStatus(service), probeTimeoutMs_);
    ScanResult result;
    result.hostname = target.hostname;
    result.svc_name = service.name;
    result.protocol = service.protocol;
    result.port = service.port;
    result.status = outcome.status;
    result.latency_ms = outcome.latency;
    result.scanned_at = job.enqueuedAt;
    result.details = std::move(outcome.details);
    result.slow = isSlowOutcome(result.status, result.latency_ms, target.effectiveSlowThresholdMs(service));
    return result;
}

void ScanScheduler::bufferResult(ScanResult result)
{
    bool send = false;
    {
        std::lock_guard lock(resultsMutex_);
        results_.push_back(std::move(result));
        if (!resultsPosted_) {
            resultsPosted_ = true;
            send = true;
        }
    }
    if (send)
        post(EVT_SCAN_RESULTS_READY);
}

void ScanScheduler::finishJob(const std::string& host)
{
    bool becameIdle = false;
    {
        std::lock_guard lock(queueMutex_);
        busyHosts_.erase(host);
        // After a stop the entry and the total are gone: nothing to count down.
        if (const auto entry = pendingPerHost_.find(host); entry != pendingPerHost_.end())
            if (--entry->second == 0)
                pendingPerHost_.erase(entry);
        if (pendingTotal_ > 0) {
            --pendingTotal_;
            becameIdle = pendingTotal_ == 0;
        }
        // Inside the lock, so that started and finished events keep the order
        // of the transitions they announce.
        if (becameIdle)
            post(EVT_SCAN_PASS_FINISHED);
    }
    queueSignal_.notify_all();
    if (becameIdle)
        gLogger.log(LogLevel::Info, "Scan scheduler: scan pass complete");
}
