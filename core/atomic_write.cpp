#include "core/atomic_write.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace {

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A link may be followed when we made it, or when it belongs to the owner of
// a directory that no one else can write (only they could have put it
// there). Stricter than the kernel's protected_symlinks, which also trusts
// the owner of a shared directory: that owner could point the link at any
// file of ours.
bool mayFollow(const struct stat& link, const struct stat& dir)
{
    const uid_t us = ::geteuid();
    if (link.st_uid == us)
        return true;
    const bool othersMayWrite = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersMayWrite && (link.st_uid == dir.st_uid || link.st_uid == 0);
}

std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

constexpr int kMaxLinks = 40;  // as the kernel allows in one lookup

// The path with every link resolved (as realpath does, also where the last
// part does not exist yet), or nothing when a link on the way may not be
// followed. Parts after the first missing one are kept as they are.
std::optional<std::string> resolveTrusted(const std::string& path)
{
    std::string resolved;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return path;
        resolved = cwd;
    }
    std::vector<std::string> pending = componentsOf(path);
    std::reverse(pending.begin(), pending.end());  // taken from the back
    int links = 0;
    bool missing = false;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            const auto slash = resolved.find_last_of('/');
            resolved.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string next = resolved + "/" + part;
        struct stat st {};
        const bool exists = !missing && ::lstat(next.c_str(), &st) == 0;
        if (!exists || !S_ISLNK(st.st_mode)) {
            missing = !exists;
            resolved = next;
            continue;
        }
        struct stat dir {};
        if (::stat(resolved.empty() ? "/" : resolved.c_str(), &dir) != 0 || !mayFollow(st, dir))
            return std::nullopt;
        if (++links > kMaxLinks)
            return path;  // the write fails as the kernel's lookup would
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        const std::string to(target.data(), static_cast<std::size_t>(length));
        if (!to.empty() && to[0] == '/')
            resolved.clear();
        const std::vector<std::string> parts = componentsOf(to);
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    }
    return resolved.empty() ? std::string("/") : resolved;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside the target, made with O_EXCL under a name nobody else
// uses, so nothing planted there is ever written through.
UniqueFd createTemporary(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto slash = target.find_last_of('/');
    const std::string stem = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = dir + "." + stem + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
               std::to_string(random() % 1000000);
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

AtomicWriteResult writeInPlace(const std::string& path, std::string_view data)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd)
        return AtomicWriteResult::CannotCreate;
    if (!writeAll(fd.get(), data))
        return AtomicWriteResult::WriteFailed;
    return ::close(fd.release()) == 0 ? AtomicWriteResult::Written : AtomicWriteResult::WriteFailed;
}

}  // namespace

AtomicWriteResult writeFileAtomically(const std::string& path, std::string_view data)
{
    const std::optional<std::string> resolved = resolveTrusted(path);
    if (!resolved)
        return AtomicWriteResult::ForeignLink;
    const std::string& target = *resolved;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return AtomicWriteResult::CannotCreate;
    if (exists && !S_ISREG(existing.st_mode))
        return writeInPlace(target, data);

    std::string temporary;
    UniqueFd fd = createTemporary(target, temporary);
    if (!fd)
        return AtomicWriteResult::CannotCreate;
    const auto fail = [&] {
        fd.reset();
        ::unlink(temporary.c_str());
        return AtomicWriteResult::WriteFailed;
    };
    if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        return fail();
    if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
        return fail();
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail();
    // The rename itself reaches the disk with the directory.
    UniqueFd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return AtomicWriteResult::Written;
}
