/*
 * Caps how many traces run on a ProbeReactor. trace starts a trace at once, queues it while
 * maxAtOnce traces are running, or refuses it. finished hands each result to its callback, then
 * starts the next queued trace in the freed place, so running_ drops only when the queue is empty.
 * One shared cancel flag stops running traces inside checks::trace, drops queued ones and silences
 * callbacks.
 */
#include "engine/path_tracer.h"

#include <memory>
#include <optional>

#include "engine/probe_reactor.h"
#include "engine/trace_probe_pace.h"

namespace {

ProbeTask<SensorResult> traceInto(ProbeIo& io, std::shared_ptr<TraceResult> out, std::string host, int family,
                                  TraceLimits limits, std::shared_ptr<std::atomic<bool>> cancel)
{
    *out = co_await checks::trace(io, std::move(host), family, TraceMethod::Auto, limits, &TraceProbePace::shared(),
                                  cancel.get());
    co_return SensorResult{};
}

}  // namespace

PathTracer::PathTracer(ProbeReactor& reactor, Limits limits, TraceLimits traceLimits)
    : reactor_(reactor), limits_(limits), traceLimits_(traceLimits)
{
}

bool PathTracer::trace(const std::string& host, int family, TraceReason reason, Done done)
{
    {
        std::lock_guard lock(mutex_);
        if (cancelled_->load())
            return false;
        const auto now = std::chrono::steady_clock::now();
        const auto last = lastStarted_.find(host);
        // The per-host spacing is not applied to on-demand traces, but every accepted trace,
        // whether queued or started, stamps lastStarted_.
        if (reason != TraceReason::OnDemand && last != lastStarted_.end() && now - last->second < limits_.perHost)
            return false;
        if (running_ >= limits_.maxAtOnce) {
            if (waiting_.size() >= limits_.maxWaiting)
                return false;
            lastStarted_[host] = now;
            waiting_.push_back({host, family, std::move(done)});
            return true;
        }
        lastStarted_[host] = now;
        ++running_;
    }
    launch({host, family, std::move(done)});
    return true;
}

std::size_t PathTracer::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void PathTracer::launch(Pending pending)
{
    auto out = std::make_shared<TraceResult>();
    const TraceLimits limits = traceLimits_;
    auto done = std::make_shared<Done>(std::move(pending.done));
    reactor_.startCheck(
        [out, host = std::move(pending.host), family = pending.family, limits, cancel = cancelled_](ProbeIo& io) {
            return traceInto(io, out, host, family, limits, cancel);
        },
        [this, out, done](SensorResult) { finished(*done, std::move(*out)); });
}

void PathTracer::finished(Done& done, TraceResult result)
{
    // After cancelAll the result is dropped, and because the queue was cleared, running_ simply
    // falls.
    if (done && !cancelled_->load())
        done(std::move(result));
    std::optional<Pending> next;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty()) {
            next = std::move(waiting_.front());
            waiting_.pop_front();
        } else {
            --running_;
        }
    }
    if (next)
        launch(std::move(*next));
}

void PathTracer::cancelAll()
{
    std::lock_guard lock(mutex_);
    cancelled_->store(true);
    waiting_.clear();
}
