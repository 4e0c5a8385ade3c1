/*
 * Supplies the version number fixed at build time and the --version line.
 */
#include "core/program_version.h"

#ifndef TV_VERSION
#define TV_VERSION "0.0.0"
#endif

namespace programversion {

const char* number()
{
    return TV_VERSION;
}

std::string versionLine(const std::string& program)
{
    return program + " " + number() + "\n";
}

} // namespace programversion
