#pragma once
// Resolves a list of hosts without holding up the window: a few helper
// threads of its own (never more than the cap) take the hosts one by one,
// and the window asks now and then how far they got. Cancelling stops the
// hosts not yet started; lookups already running finish on their own, and
// nothing waits for them, since the system resolver cannot be interrupted.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HostBatchResolver {
public:
    /// The address text of a host, or nothing when it does not resolve. May
    /// block; called on the helper threads, so it must not touch windows.
    using Lookup = std::function<std::optional<std::string>(const std::string& host)>;

    /// Lookups running at once.
    static constexpr std::size_t kMaxConcurrent = 8;

    /// The system resolver, first address of any family.
    static Lookup systemLookup();

    /// Starts resolving at once.
    HostBatchResolver(std::vector<std::string> hosts, Lookup lookup,
                      std::size_t concurrent = kMaxConcurrent);
    /// Cancels what has not started.
    ~HostBatchResolver();
    HostBatchResolver(const HostBatchResolver&) = delete;
    HostBatchResolver& operator=(const HostBatchResolver&) = delete;

    void cancel();
    std::size_t total() const;
    /// Hosts answered so far (resolved or not).
    std::size_t done() const;
    /// True once every host has its answer.
    bool finished() const;
    /// One entry per host, in the given order; nothing for a host that did
    /// not resolve or has no answer yet.
    std::vector<std::optional<std::string>> results() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
