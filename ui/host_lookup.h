#pragma once
// A host name lookup that never holds up the window: the system resolver runs
// on a helper thread of its own, and the window asks now and then whether the
// answer has come. A name that never resolves is given up at the deadline;
// the helper then finishes on its own and nothing waits for it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

class HostLookup {
public:
    enum class State { Running, Resolved, Failed };

    /// Starts resolving host (first address of any family).
    HostLookup(const std::string& host, std::chrono::milliseconds timeout);
    ~HostLookup() = default;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    /// Running until an answer came or the deadline passed; Failed after the deadline.
    State state() const;
    /// The address text once Resolved, else empty.
    std::string address() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::chrono::steady_clock::time_point deadline_;
};
