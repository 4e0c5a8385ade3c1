#pragma once
// The four images of the message box, drawn by the program at any pixel size.
#include <wx/bitmap.h>

#include "controls/message_box_style.h"

/// The image of the given kind, square, pixels wide; transparent around the shape.
wxBitmap MessageIconBitmap(MessageIcon kind, int pixels);
