#pragma once
// Where the program's own read-only files live: the language files, the help
// pages, the pictures and the alarm sound. They are looked up beside the
// executable first (the build tree, or a program unpacked in one directory),
// then in the installed data directory (<prefix>/share/tellurivane).
#include <string>
#include <vector>

namespace programfiles {

/// Full path of the running executable.
std::string executablePath();

/// Directory of the running executable (no trailing slash).
std::string executableDir();

/// The installed data directories, best first: <prefix>/share/tellurivane
/// found from the executable's own place (so a moved prefix still works),
/// then the directory the program was configured to install into.
std::vector<std::string> installedDirs();

/// Every directory searched, in order: beside the executable, then installed.
std::vector<std::string> searchDirs();

/// What a lookup found.
struct Lookup {
    std::string path;     ///< the file's full path; beside the first directory when not found
    bool found = false;
    std::string problem;  ///< why not found, for a log line; empty when found
};

/// The lookup over the given directories: the first one holding relative
/// wins. A directory that cannot be searched counts as not holding it.
Lookup locate(const std::vector<std::string>& dirs, const std::string& relative);

/// Full path of a program file given relative to the program's file
/// directory, e.g. "lang", "help/en.html", "images/logo-64.png",
/// "houston.wav". When no directory has it, the path beside the executable
/// is returned (the caller's handling of a missing file applies) and one
/// warning per file name is logged.
std::string path(const std::string& relative);

/// Searches only these directories until called with an empty list, which
/// restores the normal ones. For tests, which do not live beside the program.
void overrideSearchDirs(std::vector<std::string> dirs);

} // namespace programfiles
