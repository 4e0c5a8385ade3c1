// Program entry: quiet the toolkit's own diagnostics before it starts, then
// hand over to its main routine, which creates the one Tellurivane object.
#include <stdlib.h>

#include <wx/debug.h>
#include <wx/log.h>

#include "app/tellurivane.h"

wxIMPLEMENT_APP_NO_MAIN(Tellurivane);

int main(int argc, char** argv)
{
    // The windows draw without OpenGL. GTK would otherwise load the system's
    // GL driver at start-up only to choose a visual: with a software renderer
    // that alone is 50 MB and a noticeable delay. A value the user set wins.
    ::setenv("GDK_GL", "disable", 0);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
