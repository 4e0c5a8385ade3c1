#include "ui/uptime_loader.h"

#include <wx/event.h>

#include "storage/database_manager.h"

UptimeLoader::UptimeLoader(wxEvtHandler* owner) : owner_(owner)
{
}

UptimeLoader::~UptimeLoader()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void UptimeLoader::request(std::shared_ptr<DatabaseManager> database,
                           std::vector<std::string> hosts, std::int64_t since, std::int64_t now,
                           Done done)
{
    {
        std::lock_guard lock(mutex_);
        waiting_ = Job{std::move(database), std::move(hosts), since, now, std::move(done)};
    }
    // The thread is started on first use: a window that never shows uptimes never has one.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_all();
}

bool UptimeLoader::busy() const
{
    std::lock_guard lock(mutex_);
    return running_ || waiting_.has_value();
}

void UptimeLoader::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
        if (stopping_)
            return;
        Job job = std::move(*waiting_);
        waiting_.reset();
        running_ = true;
        lock.unlock();
        std::vector<double> uptimes =
            job.database ? tally_.uptimes(*job.database, job.hosts, job.since, job.now)
                         : std::vector<double>(job.hosts.size(), -1.0);
        // Queued while the owner lives: the owner's destructor destroys this
        // object (joining here) before its own pending events are dropped.
        owner_->CallAfter([done = std::move(job.done), hosts = std::move(job.hosts),
                           uptimes = std::move(uptimes)] { done(hosts, uptimes); });
        lock.lock();
        running_ = false;
    }
}
