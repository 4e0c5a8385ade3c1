#pragma once
// The pace of every path trace of the process together: a token bucket of
// probes a second, so that traces started side by side (an outage of many
// hosts at once) never flood the routers on the way, whose ICMP replies are
// rate-limited anyway. Shared by traces on any thread.
#include <chrono>
#include <mutex>

class TraceProbePace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kProbesPerSecond = 200;

    explicit TraceProbePace(double perSecond = kProbesPerSecond, double burst = 20);

    /// The process-wide pace.
    static TraceProbePace& shared();

    /// Takes one probe's token and returns zero, or returns how long until
    /// one is there (taking nothing).
    Clock::duration take(Clock::time_point now = Clock::now());

private:
    std::mutex mutex_;
    const double perSecond_;
    const double burst_;
    double tokens_;
    Clock::time_point filled_;
};
