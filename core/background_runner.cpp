#include "core/background_runner.h"

#include <system_error>

#include "core/logger.h"

BackgroundRunner::~BackgroundRunner()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        running_.request_stop();
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundRunner::cancel()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        running_.request_stop();
        dropped.swap(queue_);
    }
    // Dropped here, on the caller's (GUI) thread, with the deliveries they hold.
}

void BackgroundRunner::submit(Job job)
{
    // Started on first use: an owner that never needs it never has a thread.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&BackgroundRunner::loop, this);
        } catch (const std::system_error& e) {
            // No thread to spare: the work runs here, late but not lost; its
            // result still arrives through the event queue.
            gLogger.log(LogLevel::Error, "Cannot start a background thread (%s); working on the calling thread",
                        e.what());
            job.body();
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void BackgroundRunner::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        running_ = job.stop;
        lock.unlock();
        job.body();
        job = Job{};
        lock.lock();
        running_ = std::stop_source(std::nostopstate);
    }
}

void BackgroundRunner::logFailure(const char* what)
{
    gLogger.log(LogLevel::Error, "Background work failed: %s", what);
}
