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

namespace {

bool isOurs(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes <temp>/tellurivane-<uid> private to us, or reports that it cannot be.
bool claimUserTempDir(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Open without following a link, then check and fix what we really opened.
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !isOurs(st))
        return false;
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return false;
    return true;
}

std::string freshPrivateDir(const std::string& base)
{
    std::vector<char> name(base.begin(), base.end());
    const char suffix[] = "-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with the terminator
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return name.data();
}

} // namespace

bool isPrivateDirectory(const std::string& dir)
{
    struct stat st {};
    return !dir.empty() && ::lstat(dir.c_str(), &st) == 0 && isOurs(st) && (st.st_mode & 022) == 0;
}

std::string systemTempDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

namespace {

// Rules 1 and 2; empty when neither applies.
std::string stableRuntimeDirectory(const std::string& runtimeDir, const std::string& tempDir)
{
    if (!runtimeDir.empty() && runtimeDir[0] == '/' && isPrivateDirectory(runtimeDir))
        return runtimeDir;
    const std::string userDir = tempDir + "/tellurivane-" + std::to_string(::geteuid());
    return claimUserTempDir(userDir) ? userDir : std::string();
}

} // namespace

std::string resolveLogDirectory(const std::string& runtimeDir, const std::string& tempDir)
{
    std::string dir = stableRuntimeDirectory(runtimeDir, tempDir);
    if (!dir.empty())
        return dir;
    // Someone else holds that name: use a directory no one could have prepared.
    return freshPrivateDir(tempDir + "/tellurivane-" + std::to_string(::geteuid()));
}

std::string userRuntimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return stableRuntimeDirectory(runtime ? runtime : "", systemTempDirectory());
}

std::string logFilePath()
{
    static const std::string path = [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string dir = resolveLogDirectory(runtime ? runtime : "", systemTempDirectory());
        return dir.empty() ? std::string() : dir + "/" + kLogFileName;
    }();
    return path;
}

void initLogging()
{
    const std::string path = logFilePath();
    gLogger.addSink(std::make_shared<ConsoleLogger>(true));
    gLogger.addSink(std::make_shared<FileLogger>(path));
}
