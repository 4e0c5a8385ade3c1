#pragma once
// Per-user directories of the program (XDG base directories on Linux).
#include <string>

namespace userpaths {

/// Name of the program's own directory under the data directory.
inline constexpr const char* kAppDirName = "tellurivane";

/// The user configuration directory itself (not a subdirectory):
/// $XDG_CONFIG_HOME, else ~/.config.
std::string configDir();

/// The user cache directory itself: $XDG_CACHE_HOME, else ~/.cache.
std::string cacheDir();

/// The program's data directory: $XDG_DATA_HOME/tellurivane, else
/// ~/.local/share/tellurivane. Not created here.
std::string dataDir();

/// dataDir(), created with any missing parents when absent, and private to
/// its owner (0700; an existing one open to others is narrowed, and the log
/// says so); empty on failure. A link in its place is not followed.
std::string ensureDataDir();

/// Creates dir and any missing parents (mode 0777 less the umask); true when
/// it exists as a directory afterwards.
bool makeDirectories(const std::string& dir);

} // namespace userpaths
