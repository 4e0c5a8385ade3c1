#pragma once
// The program's own pictures: the logo and the toolbar pictures, PNG files
// under "images" in the program's file directory (sources in resources/).
#include <wx/iconbndl.h>
#include <wx/image.h>

namespace artwork {

enum class Picture { Add, Edit, Delete, Services, Stop, Start, ScanNow };

/// The logo from its 64 or 128 pixel file (128 when sourceSize > 64);
/// an invalid image when the file is missing or unreadable.
wxImage logoImage(int sourceSize);

/// A 64 x 64 toolbar picture; an invalid image when missing or unreadable.
wxImage toolbarImage(Picture picture);

/// The logo at 64 and 128 pixels, as window icons; empty (and logged) when
/// neither picture can be loaded.
wxIconBundle logoIcons();

/// File name of a picture under "images", e.g. "toolbar-add.png".
const char* fileName(Picture picture);

} // namespace artwork
