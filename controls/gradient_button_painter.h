#pragma once
// Paints a gradient button's look onto a device context. The button paints
// itself through this; the gallery uses it to show fixed states side by side.
#include <wx/dc.h>
#include <wx/font.h>

#include "controls/button_state_style.h"

struct ButtonPaintInput {
    wxRect rect;
    ButtonStateStyle style;
    wxString label;
    wxFont font;
    wxColour background;  ///< the parent's background, around the rounded body
    bool pressed = false;
    bool focusMark = false;  ///< focused and not pressed
    int cornerRadius = 6;
    int focusInset = 4;
};

void PaintGradientButton(wxDC& dc, const ButtonPaintInput& in);
