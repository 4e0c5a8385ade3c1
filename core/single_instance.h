#pragma once
// Detects a second running copy of the program for this user: a lock file
// held with flock() for as long as the object lives. The kernel drops the
// lock when the process ends in any way, so a crash leaves no stale lock.
#include <string>

#include "core/unique_fd.h"

class SingleInstance {
public:
    static constexpr const char* kLockFileName = "tellurivane.lock";

    /// Tries to take the lock on the file at lockPath (created when missing).
    explicit SingleInstance(const std::string& lockPath);

    /// True when we hold the lock: no other instance runs.
    bool acquired() const { return fd_.valid(); }
    /// Drops the lock early (the destructor does it too).
    void release() { fd_.reset(); }

private:
    UniqueFd fd_;
};
