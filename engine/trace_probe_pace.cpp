/*
 * A token bucket shared across threads under one mutex: take() refills by the elapsed time, capped
 * at the burst, then spends a token or reports the wait.
 */
#include "engine/trace_probe_pace.h"

#include <algorithm>

TraceProbePace::TraceProbePace(double perSecond, double burst)
    : perSecond_(perSecond), burst_(burst), tokens_(burst), filled_(Clock::now())
{
}

TraceProbePace& TraceProbePace::shared()
{
    static TraceProbePace pace;
    return pace;
}

TraceProbePace::Clock::duration TraceProbePace::take(Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    if (now > filled_) {
        tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - filled_).count() * perSecond_);
        filled_ = now;
    }
    if (tokens_ >= 1) {
        tokens_ -= 1;
        return Clock::duration::zero();
    }
    // The extra tick rounds up after the truncating cast. Example: at 200 a second with 0.5
    // tokens, the wait is 2.5 ms plus one tick.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((1 - tokens_) / perSecond_)) +
           Clock::duration(1);
}
