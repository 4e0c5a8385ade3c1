#pragma once
// Detects a second running copy of the program for this user: a lock file
// held with flock() for as long as the object lives. The kernel drops the
// lock when the process ends in any way, so a crash leaves no stale lock.
#include <string>

#include "core/unique_fd.h"

class SingleInstance {
public:
    static constexpr const char* kLockFileName = "tellurivane.lock";

    enum class State {
        Acquired,       ///< we hold the lock: no other instance runs
        HeldElsewhere,  ///< another process holds it: a second instance
        Unavailable,    ///< no lock could be had at all (no file, no locking): not a second instance
    };

    /// The lock file of this user: in the runtime directory ($XDG_RUNTIME_DIR,
    /// else the private directory under the temporary directory, as for the
    /// log file), which does not depend on the data directory. Empty when
    /// there is no such directory.
    static std::string defaultLockPath();

    /// Tries to take the lock on the file at lockPath (created when missing).
    explicit SingleInstance(const std::string& lockPath);

    State state() const { return state_; }
    /// True when we hold the lock: no other instance runs.
    bool acquired() const { return state_ == State::Acquired; }
    /// True when another running process holds the lock.
    bool heldElsewhere() const { return state_ == State::HeldElsewhere; }
    /// Drops the lock early (the destructor does it too).
    void release()
    {
        fd_.reset();
        state_ = State::Unavailable;
    }

private:
    UniqueFd fd_;
    State state_ = State::Unavailable;
};
