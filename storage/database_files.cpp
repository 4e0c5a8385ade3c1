/*
 * Handles the permissions and access of the database file and of the -wal and -shm files SQLite
 * keeps beside it, using plain POSIX calls on paths and descriptors. Names SQLite treats as no
 * file (in-memory, temporary, URIs) are skipped wherever a real path is needed.
 */
#include "storage/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/logger.h"
#include "core/unique_fd.h"

namespace databasefiles {
namespace {

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // A bare file name lives in the current directory; a file directly under the root gets "/"
    // rather than an empty string.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// SQLite's names that are no file: ":memory:", "" (a private temporary
// database) and URIs.
bool isSpecialName(const std::string& path)
{
    return path.empty() || path[0] == ':' || path.rfind("file:", 0) == 0;
}

} // namespace

std::vector<std::string> allFiles(const std::string& databasePath)
{
    return {databasePath, databasePath + "-wal", databasePath + "-shm"};
}

void createPrivately(const std::string& databasePath)
{
    if (isSpecialName(databasePath))
        return;
    // O_EXCL: a file that is already there, or a link planted in its place, is not touched.
    UniqueFd fd(::open(databasePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

int makePrivate(const std::string& databasePath)
{
    int changed = 0;
    for (const std::string& file : allFiles(databasePath)) {
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        // Skip a file that is absent, a link, not a regular file, owned by another user, or
        // already without group and other bits.
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            (st.st_mode & 077) == 0)
            continue;
        const unsigned before = st.st_mode & 07777;
        // Keep only the owner bits: mode 0644 becomes 0600, and the setuid, setgid and sticky bits
        // are dropped as well.
        if (::fchmod(fd.get(), static_cast<mode_t>(before & 0700)) != 0) {
            gLogger.log(LogLevel::Warn, "Cannot make '%s' private (mode %04o): %s", file.c_str(), before,
                        std::strerror(errno));
            continue;
        }
        gLogger.log(LogLevel::Info, "'%s' could be read by other users (mode %04o); now %04o", file.c_str(), before,
                    before & 0700);
        ++changed;
    }
    return changed;
}

bool writable(const std::string& databasePath)
{
    // There is nothing to check yet for a special name or a missing file.
    if (isSpecialName(databasePath) || ::access(databasePath.c_str(), F_OK) != 0)
        return true;
    // The directory needs write access too, because the -wal and -shm files are created beside the
    // database.
    return ::access(databasePath.c_str(), W_OK) == 0 && ::access(directoryOf(databasePath).c_str(), W_OK) == 0;
}

std::string immutableUri(const std::string& databasePath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : databasePath) {
        // Unreserved URI characters and '/' pass through; every other byte, UTF-8 bytes included,
        // becomes %XX, so a space becomes %20.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

bool hasPendingLog(const std::string& databasePath)
{
    struct stat st {};
    // A log of zero bytes counts as nothing pending.
    return ::stat((databasePath + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

} // namespace databasefiles
