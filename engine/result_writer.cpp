#include "engine/result_writer.h"

#include <algorithm>
#include <iterator>

#include "storage/database_manager.h"

ResultWriter::ResultWriter(std::shared_ptr<DatabaseManager> database, Deliver deliver,
                           std::unique_ptr<HistoryKeeper> keeper)
    : database_(std::move(database)), deliver_(std::move(deliver)), keeper_(std::move(keeper))
{
    thread_ = std::thread([this] { run(); });
}

ResultWriter::~ResultWriter()
{
    stop();
}

void ResultWriter::submit(ScanResult result)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(result));
        wake = std::exchange(waiting_, false);
    }
    if (wake)
        signal_.notify_one();
}

void ResultWriter::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    signal_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

ResultWriter::Counts ResultWriter::counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

void ResultWriter::run()
{
    std::vector<ScanResult> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!queue_.empty() || stopping_)
                    break;
                // Saves come first; the history's steps only while none wait.
                if (keeper_ && HistoryKeeper::Clock::now() >= keeper_->nextStepAt())
                    break;
                waiting_ = true;
                if (keeper_)
                    signal_.wait_until(lock, keeper_->nextStepAt());
                else
                    signal_.wait(lock);
                waiting_ = false;
            }
            if (queue_.empty() && stopping_)
                return;
            if (queue_.size() <= kMaxBatch) {
                batch.swap(queue_);
            } else {
                batch.assign(std::make_move_iterator(queue_.begin()),
                             std::make_move_iterator(queue_.begin() + kMaxBatch));
                queue_.erase(queue_.begin(), queue_.begin() + kMaxBatch);
            }
        }
        if (batch.empty()) {
            keeper_->step();
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        const std::vector<bool> saved = database_->saveScanResults(batch);
        const auto took = std::chrono::steady_clock::now() - started;
        const auto stored = static_cast<std::uint64_t>(std::count(saved.begin(), saved.end(), true));
        // On a full disk the log cannot grow: moving what it holds into the
        // file lets the next transactions reuse its space.
        if (stored < batch.size())
            database_->checkpoint();
        {
            std::lock_guard lock(mutex_);
            counts_.saved += stored;
            counts_.notSaved += batch.size() - stored;
            counts_.batches += 1;
            counts_.saving += std::chrono::duration_cast<std::chrono::nanoseconds>(took);
        }
        deliver_(batch, saved);
        batch.clear();
    }
}
