#include "core/file_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

FileLogger::FileLogger(std::string path) : path_(std::move(path))
{
    if (!path_.empty())
        open();
}

void FileLogger::open()
{
    // O_APPEND puts every write at the current end, so a file emptied by
    // someone else continues at offset 0 without a hole. O_NOFOLLOW: a link
    // planted at our path is never followed into someone else's file.
    // O_NONBLOCK: a pipe planted there cannot hold up the start waiting for
    // a reader.
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    // Only our own regular file with no second name: not a pipe or device,
    // not another user's file, not a hard link to a file elsewhere.
    struct stat st {};
    if (fd_.valid() && (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
                        st.st_nlink != 1))
        fd_.reset();
    if (!fd_.valid())
        std::fprintf(stderr, "Failed to open log file: %s\n", path_.c_str());
}

void FileLogger::write(LogLevel, const std::string& line)
{
    if (path_.empty())
        return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        // Deleted or moved away: start a new file at the path.
        fd_.reset();
        open();
    }
    if (!fd_.valid())
        return;
    // One write per line keeps lines whole even if another process appends too.
    std::string data = line;
    data += '\n';
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_.get(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // write errors are not reported
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}
