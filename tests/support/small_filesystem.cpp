/*
 * Mounts a tmpfs of a given size, nosuid and nodev, on a fresh temporary directory that only the
 * owner can enter. fill() writes one filler file until the file system reports no space, and
 * makeRoom() deletes it again. unavailableReason() probes with a real 64 KiB mount and returns the
 * exception text when that fails.
 */
#include "tests/support/small_filesystem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/unique_fd.h"

namespace testsupport {

std::string SmallFileSystem::unavailableReason()
{
    if (::geteuid() != 0)
        return "needs root to mount a small file system";
    try {
        SmallFileSystem probe(64 * 1024);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

SmallFileSystem::SmallFileSystem(std::size_t bytes)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-smallfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    // For bytes = 65536 this gives "size=65536,mode=0700".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tvtest", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        const int error = errno;
        ::rmdir(pattern.c_str());
        throw std::runtime_error("cannot mount a tmpfs: " + std::string(strerror(error)));
    }
    path_ = pattern;
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached, so a file a test still holds open cannot keep the mount.
    ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
}

bool SmallFileSystem::fill()
{
    // O_APPEND lets a second fill() add to the same filler instead of overwriting it.
    UniqueFd fd(::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    const std::vector<char> block(4096, 'f');
    // A short write (n > 0) also continues and EINTR retries; only a zero or a real error ends the
    // block loop.
    for (;;) {
        const ssize_t n = ::write(fd.get(), block.data(), block.size());
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // The last partial page, if any.
    while (::write(fd.get(), block.data(), 1) == 1) {
    }
    // Success means the last failed write ran out of space; any other error, or a failed open,
    // gives false.
    return errno == ENOSPC;
}

void SmallFileSystem::makeRoom()
{
    ::unlink(file("filler").c_str());
}

}  // namespace testsupport
