/*
 * Runs a batch of checks on worker threads that take whole hosts from a shared counter, so each
 * host's checks run in order on one thread. Results are handed to the report callback strictly in
 * request order, each as soon as every earlier one is in.
 */
#include "app/check/check_runner.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/probe_request.h"

// A check that found no socket before its deadline (a limit of this process)
// says nothing about the host: it runs again, as in the scheduler, a few
// times at most, since a command has to end.
SensorResult CheckRunner::probe(const CheckRequest& check, int timeoutMs)
{
    SensorResult r;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (check.content.active()) {
            ProbeRequest request;
            request.host = check.host;
            request.protocol = check.service.protocol;
            request.port = check.service.port;
            request.expectedStatus = check.expectedStatus;
            request.content = check.content;
            request.timeoutMs = timeoutMs;
            r = sensor_.probe(request);
        } else {
            r = probeService(sensor_, check.host, check.service.protocol, check.service.port, check.expectedStatus,
                             timeoutMs);
        }
        if (!r.notChecked)
            return r;
    }
    // After kAttempts runs that all found no socket, the last result keeps its status and only its
    // details are replaced.
    r.details = kNotCheckedDetails;
    return r;
}

std::vector<SensorResult> CheckRunner::run(const std::vector<CheckRequest>& checks, int timeoutMs,
                                           const Report& report)
{
    // One queue of request indices per host, hosts in order of first mention.
    std::vector<std::vector<std::size_t>> byHost;
    std::map<std::string, std::size_t> hostSlot;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        // emplace leaves an existing slot unchanged, so only a host's first mention opens a queue;
        // for example checks for a, b, a give the queues {0, 2} and {1}.
        auto [it, fresh] = hostSlot.emplace(checks[i].host, byHost.size());
        if (fresh)
            byHost.emplace_back();
        byHost[it->second].push_back(i);
    }

    std::vector<std::optional<SensorResult>> results(checks.size());
    std::mutex mutex;
    std::size_t nextToReport = 0;
    std::atomic<std::size_t> nextHost{0};
    const auto worker = [&] {
        for (std::size_t h; (h = nextHost.fetch_add(1)) < byHost.size();) {
            for (std::size_t i : byHost[h]) {
                SensorResult r = probe(checks[i], timeoutMs);
                std::lock_guard lock(mutex);
                results[i] = std::move(r);
                // Under the lock, moves past every finished result from the front; a result behind
                // an unfinished one waits until that one's thread fills the gap.
                for (; nextToReport < results.size() && results[nextToReport]; ++nextToReport)
                    if (report)
                        report(checks[nextToReport], *results[nextToReport]);
            }
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is itself the first worker, so count threads run in all, never more than
    // there are hosts.
    const std::size_t count = std::min(maxParallelHosts_, byHost.size());
    for (std::size_t t = 1; t < count; ++t)
        threads.emplace_back(worker);
    worker();
    for (auto& t : threads)
        t.join();

    std::vector<SensorResult> out;
    out.reserve(results.size());
    for (auto& r : results)
        out.push_back(std::move(*r));
    return out;
}
