// Program entry: answer --help and --version without a display, quiet the
// toolkit's own diagnostics before it starts, then hand over to its main
// routine, which creates the one Tellurivane object.
#include <stdlib.h>

#include <wx/debug.h>
#include <wx/log.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/tellurivane.h"
#include "core/program_options.h"
#include "core/program_version.h"

wxIMPLEMENT_APP_NO_MAIN(Tellurivane);

int main(int argc, char** argv)
{
    const ProgramOptions options = parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::cerr << "tellurivane: " << options.error << "\n"
                  << "Try 'tellurivane --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << programUsage();
        return 0;
    }
    if (options.version) {
        std::cout << programversion::versionLine("tellurivane");
        return 0;
    }
    Tellurivane::setStartOptions(options);

    // The windows draw without OpenGL. GTK would otherwise load the system's
    // GL driver at start-up only to choose a visual: with a software renderer
    // that alone is 50 MB and a noticeable delay. A value the user set wins.
    ::setenv("GDK_GL", "disable", 0);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    // Our options are read above; the toolkit's own parser would refuse them.
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}
