#pragma once
// Where the log file may live. The system temporary directory is shared by
// every user, so the file goes into a directory that only we can write:
//   1. $XDG_RUNTIME_DIR, when it is an absolute path to a real directory
//      (not a link) that we own and that no one else can write;
//   2. else <temp>/tellurivane-<uid>, created with mode 0700 and accepted only
//      when it is a real directory that we own (group/other access removed);
//   3. else a fresh private directory <temp>/tellurivane-<uid>-XXXXXX.
// <temp> is $TMPDIR when it is absolute, else "/tmp".
#include <string>

inline constexpr const char* kLogFileName = "tellurivane.log";

/// True when dir is a directory (not a link) owned by us that no one else can write.
bool isPrivateDirectory(const std::string& dir);

/// The directory for the log file by the rules above; empty when none can be had.
std::string resolveLogDirectory(const std::string& runtimeDir, const std::string& tempDir);

/// This user's runtime directory by rules 1 and 2 only (the same place at
/// every start, unlike rule 3), from the current environment; empty when
/// neither gives one. The single-instance lock lives there.
std::string userRuntimeDirectory();

/// $TMPDIR when absolute, else "/tmp".
std::string systemTempDirectory();
