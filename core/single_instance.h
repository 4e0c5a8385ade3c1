#pragma once
// Detects a second running copy of the program for this user: an exclusive
// lock on a file in the runtime directory, held for as long as the object
// lives (see FileLock: a crash leaves no stale lock).
#include <string>

#include "core/file_lock.h"

class SingleInstance {
public:
    static constexpr const char* kLockFileName = "tellurivane.lock";

    using State = FileLock::State;

    /// The lock file of this user: in the runtime directory ($XDG_RUNTIME_DIR,
    /// else the private directory under the temporary directory, as for the
    /// log file), which does not depend on the data directory. Empty when
    /// there is no such directory.
    static std::string defaultLockPath();

    /// Tries to take the lock on the file at lockPath (created when missing).
    explicit SingleInstance(const std::string& lockPath) : lock_(lockPath, FileLock::Mode::Exclusive) {}

    /// Acquired: no other instance runs. HeldElsewhere: a second instance.
    /// Unavailable: no lock could be had at all, which is not a second instance.
    State state() const { return lock_.state(); }
    bool acquired() const { return lock_.acquired(); }
    bool heldElsewhere() const { return lock_.heldElsewhere(); }
    /// Drops the lock early (the destructor does it too).
    void release() { lock_.release(); }

private:
    FileLock lock_;
};
