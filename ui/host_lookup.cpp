/*
 * Runs one resolveAddress call on a detached thread that writes its answer into a mutex-guarded
 * block shared with the HostLookup object. state() reads that block and compares the clock with
 * the deadline fixed at construction, so the window can poll without ever blocking.
 */
#include "ui/host_lookup.h"

#include <mutex>
#include <thread>

#include "engine/sensor.h"

struct HostLookup::Shared {
    std::mutex mutex;
    bool finished = false;
    bool resolved = false;
    std::string address;
};

HostLookup::HostLookup(const std::string& host, std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()), deadline_(std::chrono::steady_clock::now() + timeout)
{
    try {
        // Owns only the shared state, so it may outlive the dialog that asked.
        std::thread([shared = shared_, host] {
            auto [ok, address] = resolveAddress(host);
            std::lock_guard lock(shared->mutex);
            shared->finished = true;
            shared->resolved = ok;
            shared->address = std::move(address);
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(shared_->mutex);
        // resolved stays false, so state() reports Failed at once.
        shared_->finished = true;  // no thread to spare: the lookup failed
    }
}

HostLookup::State HostLookup::state() const
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->finished)
        return shared_->resolved ? State::Resolved : State::Failed;
    // finished is checked before the deadline, so an answer that arrives after the deadline still
    // turns a Failed lookup into Resolved on the next call.
    return std::chrono::steady_clock::now() >= deadline_ ? State::Failed : State::Running;
}

std::string HostLookup::address() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->resolved ? shared_->address : std::string();
}
