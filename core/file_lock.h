#pragma once
// An advisory lock on a file (flock), held for as long as the object lives.
// The kernel drops it when the process ends in any way, so a crash leaves no
// stale lock; programs we start do not inherit it.
#include <string>

#include "core/unique_fd.h"

class FileLock {
public:
    enum class Mode {
        Shared,     ///< several holders at once; kept out only by an exclusive holder
        Exclusive,  ///< one holder; kept out by any other
    };
    enum class State {
        Acquired,       ///< we hold the lock
        HeldElsewhere,  ///< another holder keeps us out
        Unavailable,    ///< no lock could be had at all (no file, no locking there)
    };

    /// Tries, without waiting, to lock the file at path (created when missing).
    FileLock(const std::string& path, Mode mode);

    State state() const { return state_; }
    bool acquired() const { return state_ == State::Acquired; }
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
