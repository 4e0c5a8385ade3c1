#include "core/program_files.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

namespace programfiles {

std::string executableDir()
{
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return exe.GetPath().utf8_string();
}

std::string path(const std::string& relative)
{
    return executableDir() + "/" + relative;
}

} // namespace programfiles
