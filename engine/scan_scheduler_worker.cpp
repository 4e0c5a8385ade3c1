// Checks in flight: start the first job of every free host while there is
// room, take each outcome, record it and hand it on, and close the busy
// period when the last job's result is delivered.
#include <algorithm>
#include <iterator>
#include <utility>

#include "core/logger.h"
#include "engine/scan_scheduler_trace_recorder.h"
#include "engine/probe_carrier.h"
#include "engine/result_writer.h"
#include "engine/scan_scheduler.h"
#include "engine/sensor.h"

// Caller holds the queue lock. Jobs of a host with a check in flight are
// passed over, so one host never sees two probes at once and never holds up
// other hosts; among free hosts the earliest queued job goes first.
ScanScheduler::Launch ScanScheduler::takeStartable()
{
    Launch out;
    while (inFlight_ < maxInFlight_ && !ready_.empty()) {
        const ReadyHost next = ready_.top();
        ready_.pop();
        HostState& state = *next.host;
        if (state.busy || state.queued.empty() || state.queued.front().order != next.order)
            continue;
        out.push_back(std::move(state.queued.front().job));
        state.queued.pop_front();
        state.busy = true;
        ++inFlight_;
    }
    return out;
}

void ScanScheduler::launch(Launch jobs)
{
    for (ProbeJob& job : jobs) {
        const Target& target = *job.target;
        ProbeRequest request;
        request.host = target.probeAddress();
        request.protocol = job.service.protocol;
        request.port = job.service.port;
        request.expectedStatus = target.effectiveExpectedStatus(job.service);
        request.content = job.service.contentCheck;
        request.timeoutMs = probeTimeoutMs_;
        request.family = target.addressFamily;
        carrier_->start(std::move(request),
                        [this, job = std::move(job)](SensorResult outcome) { onProbeDone(job, std::move(outcome)); });
    }
}

ScanResult ScanScheduler::resultOf(const ProbeJob& job, SensorResult outcome) const
{
    const Target& target = *job.target;
    const Service& service = job.service;
    ScanResult result;
    result.hostname = target.hostname;
    result.svc_name = service.name;
    result.protocol = service.protocol;
    result.port = service.port;
    result.status = outcome.status;
    result.latency_ms = outcome.latency;
    result.latency_us = outcome.micros();
    result.scanned_at = job.enqueuedAt;
    result.details = std::move(outcome.details);
    result.slow = isSlowOutcome(result.status, result.latency_ms, target.effectiveSlowThresholdMs(service));
    result.probed_address = std::move(outcome.address);
    result.tls_days_left = outcome.tlsDaysLeft;
    result.tls_not_after = std::move(outcome.tlsNotAfter);
    // Judged at the pass's time, which dates the result too.
    result.maintenance = inMaintenance(target.maintenance, result.scanned_at);
    return result;
}

// On a carrier thread.
void ScanScheduler::onProbeDone(const ProbeJob& job, SensorResult outcome)
{
    if (outcome.notChecked) {
        checkAgain(job);
        return;
    }
    ScanResult result = resultOf(job, std::move(outcome));
    // Recorded before the window sees it: the writer hands it on after its
    // transaction committed. Without a database it goes straight on.
    if (writer_) {
        writer_->submit(std::move(result));
    } else {
        std::vector<ScanResult> one;
        one.push_back(std::move(result));
        deliver(one);
    }
    checkEnded(job, false);
}

// One check less in flight: its host may start its next one (or this one
// again, ahead of every queued job: it was due before them all), and
// whatever may start now starts.
void ScanScheduler::checkEnded(const ProbeJob& job, bool again)
{
    Launch next;
    bool drained = false;
    {
        std::lock_guard lock(queueMutex_);
        --inFlight_;
        drained = inFlight_ == 0;
        // After a stop the host is gone: nothing to hand on.
        if (const auto host = hosts_.find(job.target->hostname); host != hosts_.end()) {
            HostState& state = host->second;
            state.busy = false;
            if (again)
                state.queued.push_front(QueuedJob{0, job});
            if (!state.queued.empty())
                ready_.push(ReadyHost{state.queued.front().order, &state});
        }
        next = takeStartable();
    }
    if (drained)
        queueSignal_.notify_all();
    launch(std::move(next));
}

// A check that found no socket before its deadline (the process's own limit)
// says nothing about its host: it goes back to the head of its host's queue
// and is started again when there is room, with a deadline of its own. The
// pass stays open until it has been checked; a stop drops it with the queue.
void ScanScheduler::checkAgain(const ProbeJob& job)
{
    if (!notCheckedLogged_.exchange(true))
        gLogger.log(LogLevel::Warn,
                    "Scan scheduler: no socket free for a check of %s within its timeout (too many open files?); "
                    "it is checked again",
                    job.target->hostname.c_str());
    checkEnded(job, true);
}

// On the writer's thread (or the carrier's, without a database).
void ScanScheduler::deliver(std::vector<ScanResult>& batch)
{
    // Counted before the results move on; counted down after they are
    // buffered, so that the finished event follows their results-ready event.
    std::unordered_map<std::string, std::size_t> perHost;
    for (const ScanResult& result : batch)
        ++perHost[result.hostname];
    const std::size_t delivered = batch.size();
    if (traces_)
        traces_->observe(batch);
    bufferResults(batch);
    finishJobs(perHost, delivered);
}

void ScanScheduler::bufferResults(std::vector<ScanResult>& batch)
{
    bool send = false;
    {
        std::lock_guard lock(resultsMutex_);
        if (results_.empty())
            results_.swap(batch);
        else
            results_.insert(results_.end(), std::make_move_iterator(batch.begin()),
                            std::make_move_iterator(batch.end()));
        if (!resultsPosted_) {
            resultsPosted_ = true;
            send = true;
        }
    }
    if (send)
        post(EVT_SCAN_RESULTS_READY);
}

void ScanScheduler::finishJobs(const std::unordered_map<std::string, std::size_t>& perHost, std::size_t delivered)
{
    bool becameIdle = false;
    {
        std::lock_guard lock(queueMutex_);
        // After a stop the hosts and the total are gone: nothing to count down.
        for (const auto& [name, count] : perHost) {
            const auto host = hosts_.find(name);
            if (host == hosts_.end())
                continue;
            HostState& state = host->second;
            state.pending -= std::min(state.pending, count);
            if (state.pending == 0 && !state.busy && state.queued.empty())
                hosts_.erase(host);
        }
        if (pendingTotal_ > 0) {
            pendingTotal_ -= std::min(pendingTotal_, delivered);
            becameIdle = pendingTotal_ == 0;
        }
        // Inside the lock, so that started and finished events keep the order
        // of the transitions they announce.
        if (becameIdle)
            post(EVT_SCAN_PASS_FINISHED);
    }
    if (becameIdle)
        notCheckedLogged_ = false;
    if (becameIdle)
        gLogger.log(LogLevel::Info, "Scan scheduler: scan pass complete");
}
