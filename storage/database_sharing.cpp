/*
 * Takes a shared lock on the window lock file kept beside the database, and hands back no lock
 * when a window already holds that file; it also builds the message shown in that case.
 */
#include "storage/database_sharing.h"

#include "storage/database_manager.h"

namespace databasesharing {

std::unique_ptr<FileLock> claimBesideWindow(const std::string& databasePath)
{
    auto claim = std::make_unique<FileLock>(DatabaseManager::windowLockPath(databasePath), FileLock::Mode::Shared);
    // When a window holds the lock elsewhere, the claim is dropped here and the null return tells
    // the caller to stop.
    if (claim->heldElsewhere())
        return nullptr;
    return claim;
}

std::string inUseByWindowMessage(const std::string& program, const std::string& databasePath)
{
    return program + ": the database " + databasePath +
           " is in use by a running Tellurivane window; close the window first, or give --db another file";
}

} // namespace databasesharing
