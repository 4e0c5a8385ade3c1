#include "ui/artwork.h"

#include <wx/bitmap.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/imagpng.h>
#include <wx/log.h>

#include "core/logger.h"
#include "core/program_files.h"

namespace artwork {
namespace {

wxImage load(const char* name)
{
    const wxString file = wxString::FromUTF8(programfiles::path(std::string("images/") + name));
    if (!wxFileExists(file))
        return {};
    // The program registers no image handlers of its own; without the PNG
    // one every picture would read as missing.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    // A damaged file must not raise the toolkit's error box; the callers log.
    wxLogNull quiet;
    wxImage image(file, wxBITMAP_TYPE_PNG);
    return image;
}

} // namespace

const char* fileName(Picture picture)
{
    switch (picture) {
    case Picture::Add: return "toolbar-add.png";
    case Picture::Edit: return "toolbar-edit.png";
    case Picture::Delete: return "toolbar-delete.png";
    case Picture::Services: return "toolbar-services.png";
    case Picture::Stop: return "toolbar-stop.png";
    case Picture::Start: return "toolbar-start.png";
    case Picture::ScanNow: return "toolbar-scan-now.png";
    }
    return "";
}

wxImage logoImage(int sourceSize)
{
    return load(sourceSize > 64 ? "logo-128.png" : "logo-64.png");
}

wxIconBundle logoIcons()
{
    wxIconBundle icons;
    for (int size : {64, 128}) {
        const wxImage image = logoImage(size);
        if (!image.IsOk()) {
            gLogger.log(LogLevel::Error, "Program logo picture (%d px) failed to load", size);
            continue;
        }
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        icons.AddIcon(icon);
    }
    return icons;
}

wxImage toolbarImage(Picture picture)
{
    return load(fileName(picture));
}

} // namespace artwork
