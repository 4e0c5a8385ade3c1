#pragma once
// Where the log file may live. The system temporary directory is shared by
// every user, so the file goes into a directory that only we can write:
//   1. $XDG_RUNTIME_DIR, when it is an absolute path to a real directory
//      (not a link) that we own and that no one else can write;
//   2. else <temp>/tellurivane-<uid>, created with mode 0700 and accepted only
//      when it is a real directory that we own with mode 0700: anyone can
//      make that name first, and a directory others could write may hold
//      their files (a lock they keep taken, a link);
//   3. else <cache>/tellurivane under the user's own cache directory, on the
//      same terms;
//   4. else (the log only) a fresh private directory <temp>/tellurivane-<uid>-XXXXXX.
// <temp> is $TMPDIR when it is absolute, else "/tmp"; <cache> is
// $XDG_CACHE_HOME, else ~/.cache.
#include <string>

inline constexpr const char* kLogFileName = "tellurivane.log";

/// True when dir is a directory (not a link) owned by us that no one else can write.
bool isPrivateDirectory(const std::string& dir);

/// The directory for the log file by the rules above; empty when none can be
/// had. Without cacheDir rule 3 is left out.
std::string resolveLogDirectory(const std::string& runtimeDir, const std::string& tempDir,
                                const std::string& cacheDir = std::string());

/// This user's runtime directory by rules 1 to 3 (the same place at every
/// start, unlike rule 4); empty when none gives one. The single-instance lock
/// lives there.
std::string resolveRuntimeDirectory(const std::string& runtimeDir, const std::string& tempDir,
                                    const std::string& cacheDir);

/// resolveRuntimeDirectory() from the current environment.
std::string userRuntimeDirectory();

/// $TMPDIR when absolute, else "/tmp".
std::string systemTempDirectory();
