#pragma once
// Path traces on the probe reactor, within the limits that keep them cheap
// and polite: a few at once (more wait in line), at most one per host in a
// while unless a person asks for it, and every probe within the
// process-wide pace (TraceProbePace). The answer comes on the reactor's
// thread; whoever needs it elsewhere hands it on. The reactor must end
// before its tracer does: the traces in flight report to it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/path_trace.h"

class ProbeReactor;

class PathTracer {
public:
    struct Limits {
        std::size_t maxAtOnce = 4;
        std::chrono::steady_clock::duration perHost = std::chrono::minutes(10);
        std::size_t maxWaiting = 256;
    };
    using Done = std::function<void(TraceResult)>;

    PathTracer(ProbeReactor& reactor, Limits limits, TraceLimits traceLimits = {});
    explicit PathTracer(ProbeReactor& reactor) : PathTracer(reactor, Limits{}) {}
    PathTracer(const PathTracer&) = delete;
    PathTracer& operator=(const PathTracer&) = delete;

    /// Starts a trace (or puts it in line); false when declined: the host
    /// was traced less than perHost ago (except on demand), or the line is
    /// full. done runs on the reactor's thread.
    bool trace(const std::string& host, int family, TraceReason reason, Done done);

    /// Traces running now.
    std::size_t running() const;

    /// Drops the traces in line and has the running ones end at once; none
    /// of them reports (a cut-short trace would mislead). Later ones are declined.
    void cancelAll();

private:
    struct Pending {
        std::string host;
        int family;
        Done done;
    };
    void launch(Pending pending);
    void finished(Done& done, TraceResult result);

    ProbeReactor& reactor_;
    const Limits limits_;
    const TraceLimits traceLimits_;
    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    std::deque<Pending> waiting_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastStarted_;
    const std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
