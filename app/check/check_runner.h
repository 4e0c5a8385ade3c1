#pragma once
// Runs the checks of one command: hosts side by side, the checks of one host
// one after another (as the scheduler does, so a host never sees two probes
// from us at once).
#include <cstddef>
#include <functional>
#include <vector>

#include "app/check/check_options.h"
#include "engine/sensor.h"

class CheckRunner {
public:
    /// Called once per check, in the order of the requests (a result waits
    /// for those before it), never from two threads at once.
    using Report = std::function<void(const CheckRequest&, const SensorResult&)>;

    /// Runs of a check that found no socket free before it is given up.
    static constexpr int kAttempts = 3;
    /// The details of a check given up that way (its status stays error).
    static constexpr const char* kNotCheckedDetails = "not checked: no socket free (too many open files)";

    explicit CheckRunner(Sensor& sensor, std::size_t maxParallelHosts = 16)
        : sensor_(sensor), maxParallelHosts_(maxParallelHosts == 0 ? 1 : maxParallelHosts)
    {
    }

    /// Runs every check with the timeout; returns the results in request order.
    std::vector<SensorResult> run(const std::vector<CheckRequest>& checks, int timeoutMs, const Report& report);

private:
    SensorResult probe(const CheckRequest& check, int timeoutMs);

    Sensor& sensor_;
    std::size_t maxParallelHosts_;
};
