#pragma once
// Carries checks for the scan scheduler: start() hands one over, and its
// outcome comes back through the callback, on a thread of the carrier's own.
// The scheduler never has more checks started than the limit it created the
// carrier with, and waits for every outcome before it destroys the carrier.
#include <functional>

#include "engine/probe_request.h"
#include "engine/sensor.h"

class ProbeCarrier {
public:
    /// Called once per started check, on a carrier thread; it may start
    /// further checks. It should not block: other checks wait meanwhile.
    using Done = std::function<void(SensorResult)>;

    /// Waits for the checks still running (each ends by its own deadline)
    /// and their callbacks, then releases every thread and descriptor.
    virtual ~ProbeCarrier() = default;

    /// Starts one check; safe from any thread.
    virtual void start(ProbeRequest request, Done done) = 0;
};
