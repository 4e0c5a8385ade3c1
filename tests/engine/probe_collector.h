#pragma once
// Outcomes of checks started at once on a carrier, kept in request order.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/probe_carrier.h"

class ProbeCollector {
public:
    explicit ProbeCollector(std::size_t count) : results_(count) {}

    /// The callback for request i.
    ProbeCarrier::Done slot(std::size_t i)
    {
        return [this, i](SensorResult r) {
            std::lock_guard lock(mutex_);
            results_[i] = std::move(r);
            ++done_;
            signal_.notify_all();
        };
    }
    bool waitAll(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(mutex_);
        return signal_.wait_for(lock, limit, [&] { return done_ == results_.size(); });
    }
    std::size_t done()
    {
        std::lock_guard lock(mutex_);
        return done_;
    }
    SensorResult at(std::size_t i)
    {
        std::lock_guard lock(mutex_);
        return results_[i].value_or(SensorResult{});
    }
    /// Every outcome so far; an unfinished check reads as a default result.
    std::vector<SensorResult> results()
    {
        std::lock_guard lock(mutex_);
        std::vector<SensorResult> out;
        for (const auto& r : results_)
            out.push_back(r.value_or(SensorResult{}));
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<std::optional<SensorResult>> results_;
    std::size_t done_ = 0;
};
