#pragma once
// When the scheduler traces the path to a host, and where the traces go:
//   - a host's first failed result after being healthy: an outage trace;
//   - its first result after that with every service available again: a
//     recovery trace;
//   - a healthy host without a baseline younger than a day: a baseline, so
//     that "where it broke" can be told against a known good path.
// Results inside a maintenance window start nothing. The traces run through
// a PathTracer (its limits decline what comes too often); a thread of the
// recorder's own saves them, so that neither the probes' loop nor the result
// writer waits for the database.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/path_trace_record.h"
#include "model/scan_result.h"
#include "storage/stored_trace.h"

class DatabaseManager;

class TraceRecorder {
public:
    static constexpr std::int64_t kBaselineAgeSeconds = 24 * 3600;

    using Done = std::function<void(TraceResult)>;
    /// Starts a trace (PathTracer::trace in the program); false when declined.
    using Start = std::function<bool(const std::string& host, TraceReason reason, Done done)>;
    using WallClock = std::function<std::int64_t()>;

    /// database may be null (nothing saved, no baselines looked up).
    TraceRecorder(Start start, std::shared_ptr<DatabaseManager> database, WallClock clock);
    /// Waits for the traces handed to it to be saved.
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    /// Looks at a batch of saved results and starts the traces they call for.
    void observe(const std::vector<ScanResult>& batch);

    /// The traces a batch calls for (and what observe() then starts); the
    /// state moves on as if they had been started.
    std::vector<std::pair<std::string, TraceReason>> decide(const std::vector<ScanResult>& batch);

private:
    struct HostState {
        std::set<std::string> failing;      ///< services whose last result was not available
        std::int64_t baselineAt = -1;       ///< -1: not looked up yet
    };
    void save(const std::string& host, TraceReason reason, std::int64_t startedAt, TraceResult result);
    void saverLoop();

    const Start start_;
    const std::shared_ptr<DatabaseManager> database_;
    const WallClock clock_;
    std::mutex stateMutex_;
    std::unordered_map<std::string, HostState> hosts_;

    std::mutex saveMutex_;
    std::condition_variable saveSignal_;
    std::deque<StoredTrace> toSave_;
    bool stopping_ = false;
    std::thread saver_;
};
