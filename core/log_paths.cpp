/*
 * Chooses the directory for runtime files and the log. The XDG runtime directory is used when it
 * is private; otherwise a per-user directory under the temp directory, then one under the cache
 * directory. For the log only, a freshly made mkdtemp directory is the last resort. logFilePath()
 * settles the path once, and initLogging() attaches a coloured console sink and a file sink to it.
 */
#include "core/log_paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/console_logger.h"
#include "core/file_logger.h"
#include "core/logger.h"
#include "core/unique_fd.h"
#include "core/user_paths.h"

namespace {

bool isOurs(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Creates dir with mode 0700, or takes the one there when it is a real
// directory of ours that no one else can enter.
bool claimPrivateDir(const std::string& dir)
{
    // EEXIST is accepted because the checks after opening decide whether an existing entry can be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Open without following a link, then check what we really opened.
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // This requires no permission bits at all for group or others, which is stricter than
    // isPrivateDirectory, which forbids only their write bits.
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && isOurs(st) && (st.st_mode & 077) == 0;
}

std::string freshPrivateDir(const std::string& base)
{
    std::vector<char> name(base.begin(), base.end());
    const char suffix[] = "-XXXXXX";
    // sizeof suffix counts the terminating NUL, so the buffer ends in one as mkdtemp needs.
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with the terminator
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return name.data();
}

} // namespace

bool isPrivateDirectory(const std::string& dir)
{
    struct stat st {};
    // lstat makes a link at dir fail isOurs, since S_ISDIR is then false.
    return !dir.empty() && ::lstat(dir.c_str(), &st) == 0 && isOurs(st) && (st.st_mode & 022) == 0;
}

std::string systemTempDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored.
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

namespace {

} // namespace

std::string resolveRuntimeDirectory(const std::string& runtimeDir, const std::string& tempDir,
                                    const std::string& cacheDir)
{
    // Worked example: with no usable XDG_RUNTIME_DIR and euid 1000, the next candidate is
    // tempDir/tellurivane-1000.
    if (!runtimeDir.empty() && runtimeDir[0] == '/' && isPrivateDirectory(runtimeDir))
        return runtimeDir;
    const std::string userDir = tempDir + "/tellurivane-" + std::to_string(::geteuid());
    if (claimPrivateDir(userDir))
        return userDir;
    if (cacheDir.empty() || cacheDir[0] != '/' || !userpaths::makeDirectories(cacheDir))
        return {};
    const std::string cached = cacheDir + "/" + userpaths::kAppDirName;
    return claimPrivateDir(cached) ? cached : std::string();
}

std::string resolveLogDirectory(const std::string& runtimeDir, const std::string& tempDir,
                                const std::string& cacheDir)
{
    std::string dir = resolveRuntimeDirectory(runtimeDir, tempDir, cacheDir);
    if (!dir.empty())
        return dir;
    // Someone else holds that name: use a directory no one could have prepared.
    return freshPrivateDir(tempDir + "/tellurivane-" + std::to_string(::geteuid()));
}

std::string userRuntimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return resolveRuntimeDirectory(runtime ? runtime : "", systemTempDirectory(), userpaths::cacheDir());
}

std::string logFilePath()
{
    // The path is computed once, so later calls return the same path even if the environment
    // changes.
    static const std::string path = [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string dir =
            resolveLogDirectory(runtime ? runtime : "", systemTempDirectory(), userpaths::cacheDir());
        return dir.empty() ? std::string() : dir + "/" + kLogFileName;
    }();
    return path;
}

void initLogging()
{
    const std::string path = logFilePath();
    gLogger.addSink(std::make_shared<ConsoleLogger>(true));
    // An empty path still gets a FileLogger, which then writes nothing.
    gLogger.addSink(std::make_shared<FileLogger>(path));
}
