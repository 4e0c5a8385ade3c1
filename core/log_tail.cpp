#include "core/log_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool isOurRegularFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Reads [offset, end) or less if the file shrinks meanwhile.
std::string readRange(int fd, off_t offset, off_t end)
{
    std::string data(static_cast<std::size_t>(end - offset), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

} // namespace

LogTail::LogTail(std::string path, Limits limits) : path_(std::move(path)), limits_(limits) {}

void LogTail::close()
{
    fd_.reset();
    partial_.clear();
}

void LogTail::setState(FileState state, std::string detail)
{
    state_ = state;
    detail_ = std::move(detail);
}

void LogTail::restart()
{
    pos_ = 0;
    partial_.clear();
}

LogTail::Update LogTail::poll()
{
    Update out;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        const int err = errno;
        close();
        if (err == ENOENT || err == ENOTDIR)
            setState(FileState::Absent);
        else
            setState(FileState::Unreadable, std::strerror(err));
    } else if (S_ISLNK(st.st_mode)) {
        close();
        setState(FileState::Link);
    } else if (!isOurRegularFile(st)) {
        close();
        setState(FileState::Foreign);
    } else {
        // Another file now sits at the path (moved over ours): follow the new one.
        if (fd_.valid() && (st.st_dev != dev_ || st.st_ino != ino_))
            close();
        if (fd_.valid() || openChecked(st))
            readNew(out);
    }
    firstRead_ = false;
    return out;
}

bool LogTail::openChecked(const struct stat& seen)
{
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ELOOP)
            setState(FileState::Link);
        else if (err == ENOENT)
            setState(FileState::Absent);
        else
            setState(FileState::Unreadable, std::strerror(err));
        return false;
    }
    // Check what was really opened: the path may have changed since lstat.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !isOurRegularFile(st) || st.st_ino != seen.st_ino) {
        setState(FileState::Foreign);
        return false;
    }
    fd_ = std::move(fd);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    pos_ = 0;
    partial_.clear();
    return true;
}

void LogTail::readNew(Update& out)
{
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
        setState(FileState::Unreadable, std::strerror(errno));
        close();
        return;
    }
    setState(FileState::Following);
    if (st.st_size < pos_) {
        // Emptied (or cut) by someone else: carry on from its new start.
        pos_ = 0;
        partial_.clear();
    }
    const off_t size = st.st_size;
    if (size == pos_)
        return;

    std::string data;
    off_t from = pos_;
    const auto limit = static_cast<off_t>(limits_.maxReadBytes);
    if (size - pos_ > limit) {
        // Too much to show: take only the end, starting at a line start. The
        // byte before that end tells whether it starts a line.
        from = size - limit - 1;
        data = readRange(fd_.get(), from, size);
        pos_ = from + static_cast<off_t>(data.size());
        const auto nl = data.find('\n');
        data.erase(0, nl == std::string::npos ? data.size() : nl + 1);
        partial_.clear();
        out.skipped = true;
    } else {
        data = readRange(fd_.get(), from, size);
        pos_ = from + static_cast<off_t>(data.size());
    }
    takeLines(data, out);

    if (firstRead_ && out.lines.size() > limits_.firstLines) {
        out.lines.erase(out.lines.begin(), out.lines.end() - static_cast<std::ptrdiff_t>(limits_.firstLines));
        out.skipped = true;
    }
}

void LogTail::takeLines(const std::string& data, Update& out)
{
    std::size_t start = 0;
    for (;;) {
        const auto nl = data.find('\n', start);
        if (nl == std::string::npos)
            break;
        std::string line = partial_;
        partial_.clear();
        line.append(data, start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.lines.push_back(std::move(line));
        start = nl + 1;
    }
    partial_.append(data, start, std::string::npos);
    if (partial_.size() > limits_.maxLineBytes) {
        // A "line" this long is no log line; show it rather than hold it forever.
        out.lines.push_back(std::move(partial_));
        partial_.clear();
    }
}

bool truncateLogFile(const std::string& path)
{
    // No O_TRUNC at open: the file is checked before anything is changed.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !isOurRegularFile(st))
        return false;
    return ::ftruncate(fd.get(), 0) == 0;
}
