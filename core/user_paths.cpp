/*
 * Resolves the per-user configuration, cache and data directories from the XDG variables, falling
 * back to paths under the home directory. The home directory comes from HOME, then from the
 * password entry, then "/". makeDirectories creates a path one parent at a time. ensureDataDir
 * uses it for the parents only, creates the last component with mode 0700, then opens it without
 * following links and narrows its mode when others may enter.
 */
#include "core/user_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/logger.h"
#include "core/unique_fd.h"

namespace userpaths {
namespace {

std::string homeDir()
{
    // A relative or empty HOME is ignored, so every result begins with '/'.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path.
std::string xdgDir(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    return homeDir() + fallbackUnderHome;
}

bool isDirectory(const std::string& dir)
{
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string configDir()
{
    // The same place the toolkit's XDG file layout gives.
    return xdgDir("XDG_CONFIG_HOME", "/.config");
}

std::string cacheDir()
{
    return xdgDir("XDG_CACHE_HOME", "/.cache");
}

std::string dataDir()
{
    return xdgDir("XDG_DATA_HOME", "/.local/share") + "/" + kAppDirName;
}

bool makeDirectories(const std::string& dir)
{
    if (dir.empty())
        return false;
    if (isDirectory(dir))
        return true;
    const std::size_t slash = dir.find_last_of('/');
    // Recurses on the prefix: "/a/b/c" first makes "/a/b", which first makes "/a". There the slash
    // is at index 0, so recursion stops before the root.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(dir.substr(0, slash)))
        return false;
    // EEXIST is accepted because the directory may appear between the check and mkdir. The final
    // isDirectory then rules out a file of that name.
    return (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) && isDirectory(dir);
}

std::string ensureDataDir()
{
    const std::string dir = dataDir();
    const std::size_t slash = dir.find_last_of('/');
    // Parents get mode 0777 less the umask; only the program's own directory gets 0700.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(dir.substr(0, slash)))
        return {};
    // The database holds the monitored host names: only its owner may look in.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return isDirectory(dir) ? dir : std::string();
    // Only the owner can chmod, so other owners' directories are left as they are. Any group or
    // other bit counts: 0755 becomes 0700, and 0755 is logged as the old mode.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        const unsigned before = st.st_mode & 07777;
        if (::fchmod(fd.get(), 0700) == 0)
            gLogger.log(LogLevel::Info, "Data directory '%s' was open to other users (mode %04o); now 0700",
                        dir.c_str(), before);
        else
            gLogger.log(LogLevel::Warn, "Cannot make the data directory '%s' private (mode %04o): %s", dir.c_str(),
                        before, std::strerror(errno));
    }
    return dir;
}

} // namespace userpaths
