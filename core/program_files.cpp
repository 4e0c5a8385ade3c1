/*
 * Finds the program's read-only files by trying directories in order and taking the first that
 * holds the file. searchDirs() gives either the list set by overrideSearchDirs() or the
 * executable's directory followed by installedDirs(). locate() walks that list, and path() logs
 * one warning per name not found. One mutex-guarded State, made on first use, holds the override
 * and the names already reported.
 */
#include "core/program_files.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "core/logger.h"

#ifndef TV_INSTALLED_DATA_RELATIVE
#define TV_INSTALLED_DATA_RELATIVE "../share/tellurivane"
#endif
#ifndef TV_INSTALLED_DATA_DIR
#define TV_INSTALLED_DATA_DIR "/usr/local/share/tellurivane"
#endif

namespace fs = std::filesystem;

namespace programfiles {
namespace {

struct State {
    std::mutex mutex;
    std::vector<std::string> overridden;
    std::set<std::string> reported;  // file names whose absence was logged
};

State& state()
{
    // A function-local static is built on the first call, so it is ready even when reached from
    // another static constructor.
    static State s;
    return s;
}

std::string joined(const std::string& dir, const std::string& relative)
{
    // An empty dir gives relative unchanged; "/usr" or "/usr/" with "share" both give
    // "/usr/share".
    return dir.empty() || dir.back() == '/' ? dir + relative : dir + "/" + relative;
}

} // namespace

std::string executablePath()
{
    return wxStandardPaths::Get().GetExecutablePath().utf8_string();
}

std::string executableDir()
{
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return exe.GetPath().utf8_string();
}

std::vector<std::string> installedDirs()
{
    std::vector<std::string> dirs;
    // Folded lexically, without touching the disk: an executable in /opt/x/bin gives
    // /opt/x/share/tellurivane.
    const fs::path relative = fs::path(executableDir()) / TV_INSTALLED_DATA_RELATIVE;
    dirs.push_back(relative.lexically_normal().string());
    const std::string configured = fs::path(TV_INSTALLED_DATA_DIR).lexically_normal().string();
    // Added only when it differs, so one directory is not searched twice.
    if (configured != dirs.front())
        dirs.push_back(configured);
    return dirs;
}

std::vector<std::string> searchDirs()
{
    {
        std::lock_guard lock(state().mutex);
        // An override replaces the normal list entirely; the copy is made while the lock is held.
        if (!state().overridden.empty())
            return state().overridden;
    }
    std::vector<std::string> dirs{executableDir()};
    for (auto& d : installedDirs())
        dirs.push_back(std::move(d));
    return dirs;
}

Lookup locate(const std::vector<std::string>& dirs, const std::string& relative)
{
    Lookup result;
    if (dirs.empty()) {
        result.path = relative;
        result.problem = "no directory to look in";
        return result;
    }
    for (const auto& dir : dirs) {
        const std::string candidate = joined(dir, relative);
        std::error_code ec;
        const fs::file_status st = fs::status(candidate, ec);
        if (!ec && fs::exists(st)) {
            result.path = candidate;
            result.found = true;
            result.problem.clear();
            return result;
        }
        if (!result.problem.empty())
            result.problem += "; ";
        // "Not there" is the normal case for all but the last place; any
        // other error (a directory without search permission) is worth naming.
        result.problem += "'" + candidate + "' " +
                          (ec && ec != std::errc::no_such_file_or_directory
                               ? "cannot be read: " + ec.message()
                               : std::string("does not exist"));
    }
    // With no hit, the first directory decides the returned path, which in the normal list is
    // beside the executable.
    result.path = joined(dirs.front(), relative);
    return result;
}

std::string path(const std::string& relative)
{
    Lookup found = locate(searchDirs(), relative);
    if (!found.found) {
        bool first = false;
        {
            std::lock_guard lock(state().mutex);
            // insert() is true only when the name is new, so each name warns once until the next
            // override. The log call stays outside the lock.
            first = state().reported.insert(relative).second;
        }
        if (first)
            gLogger.log(LogLevel::Warn, "Program file '%s' not found: %s", relative.c_str(),
                        found.problem.c_str());
    }
    return found.path;
}

void overrideSearchDirs(std::vector<std::string> dirs)
{
    std::lock_guard lock(state().mutex);
    state().overridden = std::move(dirs);
    state().reported.clear();
}

} // namespace programfiles
