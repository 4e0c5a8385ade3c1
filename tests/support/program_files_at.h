#pragma once
// Points the program-file lookup at given directories for as long as it
// lives: test binaries do not sit beside the program's files.
#include <string>
#include <vector>

#include "core/program_files.h"

namespace testsupport {

class ProgramFilesAt {
public:
    explicit ProgramFilesAt(std::vector<std::string> dirs) { programfiles::overrideSearchDirs(std::move(dirs)); }
    /// The build tree's program directory, where the build copies them.
    ProgramFilesAt() : ProgramFilesAt({TV_BIN_DIR}) {}
    ~ProgramFilesAt() { programfiles::overrideSearchDirs({}); }
    ProgramFilesAt(const ProgramFilesAt&) = delete;
    ProgramFilesAt& operator=(const ProgramFilesAt&) = delete;
};

} // namespace testsupport
