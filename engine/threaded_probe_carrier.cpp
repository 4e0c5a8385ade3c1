#include "engine/threaded_probe_carrier.h"

#include <algorithm>

ThreadedProbeCarrier::ThreadedProbeCarrier(Sensor& sensor, std::size_t maxThreads)
    : sensor_(sensor), maxThreads_(std::max<std::size_t>(1, maxThreads))
{
}

ThreadedProbeCarrier::~ThreadedProbeCarrier()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    signal_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

std::size_t ThreadedProbeCarrier::threadsFor(unsigned hardwareThreads)
{
    if (hardwareThreads == 0)
        return 4;
    return std::clamp<std::size_t>(2 * std::size_t{hardwareThreads}, 4, 16);
}

void ThreadedProbeCarrier::start(ProbeRequest request, Done done)
{
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(std::move(request), std::move(done));
        // Each waiting thread takes one queued check; one more thread for a
        // check that none would take, within the limit.
        if (queue_.size() > idle_ && threads_.size() < maxThreads_)
            threads_.emplace_back([this] { work(); });
    }
    signal_.notify_one();
}

void ThreadedProbeCarrier::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Checks already handed over are run even when stopping: their
        // callbacks are awaited.
        ++idle_;
        signal_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty())
            return;
        auto [request, done] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        SensorResult result = sensor_.probe(request);
        done(std::move(result));
        lock.lock();
    }
}
