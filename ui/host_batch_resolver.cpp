/*
 * Resolves a list of hosts on detached worker threads that share one mutex-guarded block with the
 * resolver object. Each worker claims the next unclaimed index under the lock, runs the lookup
 * without it, then stores the answer at that index, so results keep the input order whatever order
 * the lookups finish in. The accessors read the same block under the same lock, and cancel only
 * stops further claims.
 */
#include "ui/host_batch_resolver.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/sensor.h"

struct HostBatchResolver::Shared {
    std::mutex mutex;
    std::vector<std::string> hosts;
    std::vector<std::optional<std::string>> results;
    // next is the first host not yet claimed and done the answers stored so far; done never
    // exceeds next.
    std::size_t next = 0;
    std::size_t done = 0;
    bool cancelled = false;
    Lookup lookup;
};

namespace {

void work(const std::shared_ptr<HostBatchResolver::Shared>& shared)
{
    for (;;) {
        std::string host;
        std::size_t index = 0;
        {
            std::lock_guard lock(shared->mutex);
            // Checked before each host, so after cancel a worker ends as soon as its current
            // lookup returns.
            if (shared->cancelled || shared->next >= shared->hosts.size())
                return;
            index = shared->next++;
            host = shared->hosts[index];
        }
        std::optional<std::string> address;
        try {
            // Run without the lock, so lookups on different threads proceed at the same time.
            address = shared->lookup(host);
        } catch (...) {
            // A failing lookup is an unresolved host, not the end of the list.
        }
        std::lock_guard lock(shared->mutex);
        shared->results[index] = std::move(address);
        ++shared->done;
    }
}

} // namespace

HostBatchResolver::Lookup HostBatchResolver::systemLookup()
{
    return [](const std::string& host) -> std::optional<std::string> {
        auto [ok, address] = resolveAddress(host);
        if (!ok)
            return std::nullopt;
        return address;
    };
}

HostBatchResolver::HostBatchResolver(std::vector<std::string> hosts, Lookup lookup, std::size_t concurrent)
    : shared_(std::make_shared<Shared>())
{
    // Sized before any worker starts, so every stored index is in range; a host that does not
    // resolve keeps nullopt.
    shared_->results.resize(hosts.size());
    shared_->hosts = std::move(hosts);
    shared_->lookup = std::move(lookup);
    // Between one and the host count: three hosts with the default of 8 start three threads, and
    // no hosts start none, which leaves finished() true from the start.
    const std::size_t threads = std::min(std::max<std::size_t>(concurrent, 1), shared_->hosts.size());
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            // Each owns the shared state only, so it may outlive this object.
            std::thread([shared = shared_] { work(shared); }).detach();
        } catch (const std::system_error&) {
            // When at least one thread started, the running ones work through the whole list
            // without the others.
            if (i == 0) {
                // No thread at all: every host counts as unresolved.
                std::lock_guard lock(shared_->mutex);
                // With no worker at all, setting done to the host count makes finished() true and
                // leaves every result empty.
                shared_->next = shared_->done = shared_->hosts.size();
            }
            break;
        }
    }
}

HostBatchResolver::~HostBatchResolver()
{
    cancel();
}

void HostBatchResolver::cancel()
{
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
}

std::size_t HostBatchResolver::total() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->hosts.size();
}

std::size_t HostBatchResolver::done() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->done;
}

bool HostBatchResolver::finished() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->done == shared_->hosts.size();
}

std::vector<std::optional<std::string>> HostBatchResolver::results() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->results;
}
