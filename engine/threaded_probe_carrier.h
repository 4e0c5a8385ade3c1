#pragma once
// The carrier for a sensor that can only check synchronously: one thread per
// check in flight. Threads are made as checks need them, up to the limit,
// and then kept until the carrier goes.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/probe_carrier.h"

class ThreadedProbeCarrier : public ProbeCarrier {
public:
    ThreadedProbeCarrier(Sensor& sensor, std::size_t maxThreads);
    ~ThreadedProbeCarrier() override;

    void start(ProbeRequest request, Done done) override;

    /// Twice the hardware threads, within 4..16; 4 when unknown (0).
    static std::size_t threadsFor(unsigned hardwareThreads);

private:
    void work();

    Sensor& sensor_;
    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable signal_;
    std::deque<std::pair<ProbeRequest, Done>> queue_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
