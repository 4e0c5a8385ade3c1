#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

FileLock::FileLock(const std::string& path, Mode mode)
{
    if (path.empty())
        return;
    // O_CLOEXEC: programs we start (the help browser) must not inherit the
    // lock and keep it after we are gone. O_NOFOLLOW: a link planted at the
    // path is not followed.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return;
    const int operation = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd.get(), operation);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = std::move(fd);
        state_ = State::Acquired;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
    }
}
