// Program entry: quiet the toolkit's own diagnostics before it starts, then
// hand over to its main routine, which creates the one Tellurivane object.
#include <wx/debug.h>
#include <wx/log.h>

#include "app/tellurivane.h"

wxIMPLEMENT_APP_NO_MAIN(Tellurivane);

int main(int argc, char** argv)
{
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
