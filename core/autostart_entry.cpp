/*
 * Builds and manages the login desktop entry. text() checks the program path and assembles the
 * entry, using execArgument() and escapedValue() for the Exec quoting and the value escaping.
 * write() puts that text in a temporary file beside the entry and renames it over the entry's
 * path. exists() and remove() use lstat and unlink, so both act on a link itself rather than on
 * its target.
 */
#include "core/autostart_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.h"
#include "core/user_paths.h"

namespace {

std::string errnoText(const std::string& what, const std::string& path)
{
    // This must run before anything else that could change errno, since strerror reads errno here.
    return what + " '" + path + "': " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // A short write advances done and loops, EINTR retries, and zero or any other error ends
        // with false.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A string value of a desktop entry: a backslash is written twice.
std::string escapedValue(const std::string& text)
{
    std::string value;
    for (char c : text) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

} // namespace

AutostartEntry::AutostartEntry() : AutostartEntry(userpaths::configDir() + "/autostart/" + kFileName) {}

AutostartEntry::AutostartEntry(std::string path) : path_(std::move(path)) {}

bool AutostartEntry::exists() const
{
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0;
}

std::string AutostartEntry::execArgument(const std::string& arg)
{
    // Reserved characters force quotes; inside them ", `, $ and \ take a
    // backslash. The value as a whole then escapes each backslash once more,
    // and a literal % is written %%.
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument is quoted too, so it still appears as an argument.
    bool quote = arg.empty();
    for (char c : arg)
        quote = quote || kReserved.find(c) != std::string::npos;
    std::string quoted;
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
    }
    if (quote)
        quoted = "\"" + quoted + "\"";
    std::string value;
    // Worked example: in /a\b the backslash is reserved, so it is quoted as "/a\\b", and
    // escapedValue then doubles each backslash, giving "/a\\\\b". A path like /x/50% has nothing
    // reserved, stays unquoted, and becomes /x/50%%.
    for (char c : escapedValue(quoted)) {
        if (c == '%')
            value += '%';
        value += c;
    }
    return value;
}

std::string AutostartEntry::text(const std::string& program)
{
    // The empty result is what write() checks for to refuse a program.
    if (program.empty() || program[0] != '/')
        return {};
    for (unsigned char c : program)
        if (c < 0x20 || c == 0x7f)
            return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tellurivane\n"
           "Comment=Watch whether network hosts and their services answer\n"
           "TryExec=" + escapedValue(program) + "\n"
           "Exec=" + execArgument(program) + " " + kStartOption + "\n"
           "Icon=tellurivane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::write(const std::string& program, std::string& error) const
{
    const std::string content = text(program);
    if (content.empty()) {
        error = "'" + program + "' cannot be started from a desktop entry";
        return false;
    }
    const std::size_t slash = path_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
    if (!userpaths::makeDirectories(dir)) {
        error = errnoText("cannot create the directory", dir);
        return false;
    }
    // A new file beside the entry, made exclusively (O_EXCL never follows a
    // link), filled, flushed, then renamed over the entry: rename replaces
    // whatever stands at the name, a link included, and never writes through it.
    std::string temp = path_ + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) {
        error = errnoText("cannot create", temp);
        return false;
    }
    // mkstemp creates the file with mode 0600, and fchmod makes it 0644 before any data goes in.
    // fsync runs before the rename, so the renamed file already holds the whole text.
    bool ok = ::fchmod(fd.get(), 0644) == 0 && writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    if (!ok)
        error = errnoText("cannot write", temp);
    // The descriptor is closed before the rename. On any failure the temporary file is unlinked so
    // none is left beside the entry.
    fd.reset();
    if (ok && ::rename(temp.c_str(), path_.c_str()) != 0) {
        error = errnoText("cannot replace", path_);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool AutostartEntry::remove(std::string& error) const
{
    // ENOENT is read from the failed unlink's errno.
    if (::unlink(path_.c_str()) == 0 || errno == ENOENT)
        return true;
    error = errnoText("cannot remove", path_);
    return false;
}
