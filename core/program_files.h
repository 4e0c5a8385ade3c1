#pragma once
// Where the program's own read-only files live: the language files, the help
// pages, the pictures and the alarm sound.
#include <string>

namespace programfiles {

/// Directory of the running executable (no trailing slash).
std::string executableDir();

/// Full path of a program file given relative to the program's file
/// directory, e.g. "lang", "help/en.html", "images/logo-64.png",
/// "houston.wav". Today that directory is the executable's own.
std::string path(const std::string& relative);

} // namespace programfiles
