#include "core/atomic_write.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <string>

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

// The file a link points to (the link itself when it dangles).
std::string followLinks(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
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
    const std::string target = followLinks(path);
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
