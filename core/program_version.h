#pragma once
// The version of the programs, as the build system numbers it.
#include <string>

namespace programversion {

/// "1.0.0".
const char* number();

/// The --version text of a program: "<program> <number>" and a line end.
std::string versionLine(const std::string& program);

} // namespace programversion
