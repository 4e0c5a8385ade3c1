#pragma once
// The command line of the window program:
//   tellurivane [--minimized]
//   tellurivane --help | --version
// Read before the toolkit starts, so that --help and --version answer
// without a display.
#include <string>
#include <vector>

struct ProgramOptions {
    bool help = false;
    bool version = false;
    /// Start hidden in the tray where a tray shows the icon, else minimised
    /// (how the login start runs the program).
    bool minimized = false;
    /// Non-empty: bad usage, with this message for stderr.
    std::string error;
};

/// Reads the arguments (without the program name); never throws.
ProgramOptions parseProgramOptions(const std::vector<std::string>& args);

/// The --help text.
std::string programUsage();
