#pragma once
// One point in time per check; each blocking step gets only what is left.
#include <chrono>

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(int timeoutMs) : end_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

    /// Whole milliseconds left, rounded up so that a wait never ends early; 0 once passed.
    int remainingMs() const
    {
        auto left = end_ - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    bool passed() const { return Clock::now() >= end_; }
    Clock::time_point end() const { return end_; }
    /// Moves the end later: time the check spent waiting for something of
    /// our own (a free descriptor) is not taken from the host's time.
    void postpone(Clock::duration by) { end_ += by; }

private:
    Clock::time_point end_;
};
