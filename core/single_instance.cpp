/*
 * Builds the lock file path in the user's runtime directory, empty when there is none.
 */
#include "core/single_instance.h"

#include "core/log_paths.h"

std::string SingleInstance::defaultLockPath()
{
    const std::string dir = userRuntimeDirectory();
    return dir.empty() ? std::string() : dir + "/" + kLockFileName;
}
