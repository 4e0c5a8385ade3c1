#include "core/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "core/log_paths.h"

std::string SingleInstance::defaultLockPath()
{
    const std::string dir = userRuntimeDirectory();
    return dir.empty() ? std::string() : dir + "/" + kLockFileName;
}

SingleInstance::SingleInstance(const std::string& lockPath)
{
    if (lockPath.empty())
        return;
    // O_CLOEXEC: programs we start (the help browser) must not inherit the
    // lock and keep blocking the next start after we are gone.
    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return;
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = std::move(fd);
        state_ = State::Acquired;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
    }
}
