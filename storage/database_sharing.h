#pragma once
// The window keeps a database to itself; the programs without a window (the
// checker, the daemon) share it among themselves but leave a window's file
// alone, since two programs saving into one file lose saves to each other's
// locks. The claim is a lock on DatabaseManager::windowLockPath: exclusive for
// the window, shared for the others, so either side keeps the other out.
#include <memory>
#include <string>

#include "core/file_lock.h"

namespace databasesharing {

/// A shared claim on the database at databasePath, held for as long as the
/// lock lives. Null when a running window holds the file. A claim that
/// cannot be had at all (no lock file can be made) is no window and is
/// returned unacquired.
std::unique_ptr<FileLock> claimBesideWindow(const std::string& databasePath);

/// What a program prints when a window holds the file:
/// "<program>: the database PATH is in use by a running Tellurivane window; ...".
std::string inUseByWindowMessage(const std::string& program, const std::string& databasePath);

} // namespace databasesharing
