/*
 * Shows a directory read-only by bind-mounting it onto a fresh temporary directory and then
 * remounting that bind read-only. The destructor undoes both with a lazy unmount and rmdir.
 * unavailableReason() tries the whole sequence on a throwaway directory, so its answer matches
 * what the constructor would do.
 */
#include "tests/support/read_only_mount.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

std::string ReadOnlyMount::unavailableReason()
{
    if (::geteuid() != 0)
        return "needs root to make a read-only bind mount";
    try {
        std::string pattern = (std::filesystem::temp_directory_path() / "tv-rosrc-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return "mkdtemp failed";
        {
            // Built and destroyed in this inner scope, so the probe mount is gone before its
            // source directory is removed.
            ReadOnlyMount probe(pattern);
        }
        ::rmdir(pattern.c_str());
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

ReadOnlyMount::ReadOnlyMount(const std::string& source)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-ro-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    // A bind mount takes the read-only flag only on a remount.
    if (::mount(source.c_str(), pattern.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        // errno is saved before rmdir, which could overwrite it.
        const int error = errno;
        ::rmdir(pattern.c_str());
        throw std::runtime_error("cannot bind-mount " + source + ": " + std::strerror(error));
    }
    if (::mount(nullptr, pattern.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        // The bind mount is still writable here, so it is detached before the directory is
        // removed.
        const int error = errno;
        ::umount2(pattern.c_str(), MNT_DETACH);
        ::rmdir(pattern.c_str());
        throw std::runtime_error("cannot make the bind mount read-only: " + std::string(std::strerror(error)));
    }
    // Set only on success: a throwing constructor runs no destructor, so nothing else would clean
    // up.
    path_ = pattern;
}

ReadOnlyMount::~ReadOnlyMount()
{
    // Detached, so a file a test still holds open cannot keep the mount.
    ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
}

}  // namespace testsupport
