/*
 * Serializes use of one connection with a busy flag and a condition variable.
 */
#include "storage/connection_gate.h"

void ConnectionGate::enter(Turn turn)
{
    std::unique_lock lock(mutex_);
    if (turn == Turn::Foreground) {
        ++foregroundWaiting_;
        // The counter, raised before waiting, holds background users back until this thread gets
        // the gate.
        freed_.wait(lock, [this] { return !busy_; });
        --foregroundWaiting_;
    } else {
        freed_.wait(lock, [this] { return !busy_ && foregroundWaiting_ == 0; });
    }
    busy_ = true;
}

void ConnectionGate::leave()
{
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    freed_.notify_all();
}

int ConnectionGate::foregroundWaiting()
{
    std::lock_guard lock(mutex_);
    return foregroundWaiting_;
}
