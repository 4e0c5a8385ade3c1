/*
 * Turns the argument list into a ProgramOptions and supplies the help text. Arguments are read one
 * at a time, and the first bad one sets the error and ends the scan, so later flags are not read.
 */
#include "core/program_options.h"

ProgramOptions parseProgramOptions(const std::vector<std::string>& args)
{
    ProgramOptions options;
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--minimized")
            options.minimized = true;
        else if (!arg.empty() && arg[0] == '-')
            options.error = "unknown option '" + arg + "'";
        else
            options.error = "unexpected argument '" + arg + "'";
        // With "--x --help", '--x' is reported and help stays false.
        if (!options.error.empty())
            break;
    }
    return options;
}

std::string programUsage()
{
    return "Usage: tellurivane [--minimized]\n"
           "Watches whether network hosts and their services are reachable.\n"
           "\n"
           "Options:\n"
           "  --minimized  start hidden in the system tray (minimised where no tray shows the icon)\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Settings live in $XDG_CONFIG_HOME/tellurivane.conf, the database in\n"
           "$XDG_DATA_HOME/tellurivane/. See tellurivane(1).\n";
}
