/*
 * Tests for the gradient button painter. Each test paints one button state, taken from theme 1's
 * styles, onto a 120 x 40 bitmap over a white parent background and reads the pixels back.
 * paintState builds the paint input and focusMarkPixels counts near-black pixels along the lines
 * four pixels inside the edge. Together they check the dotted focus mark, corners that let the
 * parent show through, and the vertical gradient of the body.
 */
#include "controls/gradient_button_painter.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "controls/theme_manager.h"
#include "tests/support/gui_support.h"

namespace {

// Paints one state of a 120 x 40 button on a white parent into a bitmap.
wxImage paintState(ButtonState state, bool pressed, bool focusMark)
{
    // A fresh ThemeManager per call; the styles from BuildButtonStyles are indexed by the integer
    // value of ButtonState.
    const ThemeManager themes;
    ButtonPaintInput in;
    in.rect = wxRect(0, 0, 120, 40);
    in.style = BuildButtonStyles(themes.theme(1))[static_cast<int>(state)];
    // An empty label keeps text pixels off the lines that focusMarkPixels counts and off the
    // gradient samples.
    in.label = "";
    in.font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    in.background = *wxWHITE;
    in.pressed = pressed;
    in.focusMark = focusMark;
    wxBitmap bitmap(120, 40, 24);
    {
        // The memory DC lives in its own scope so it has released the bitmap before ConvertToImage
        // reads it.
        wxMemoryDC dc(bitmap);
        PaintGradientButton(dc, in);
    }
    return bitmap.ConvertToImage();
}

// Count of black pixels on the row and column lines 4 pixels inside the edge.
int focusMarkPixels(const wxImage& img)
{
    int black = 0;
    auto isBlack = [&](int x, int y) { return img.GetRed(x, y) < 40 && img.GetGreen(x, y) < 40 && img.GetBlue(x, y) < 40; };
    // Rows 4 and 35 and columns 4 and 115 sit four pixels inside a 120 x 40 rectangle (39 - 4 =
    // 35, 119 - 4 = 115). The ranges stop eight pixels short of each end so the rounded corners
    // are not counted.
    for (int x = 8; x < 112; ++x)
        black += isBlack(x, 4) + isBlack(x, 35);
    for (int y = 8; y < 32; ++y)
        black += isBlack(4, y) + isBlack(115, y);
    return black;
}

TEST(GradientButtonPainter, FocusMarkIsDottedFourPixelsInside)
{
    struct Case {
        const char* name;
        ButtonState state;
        bool pressed, focusMark;
        bool expectMark;
    };
    const Case cases[] = {
        {"focused, not hovered", ButtonState::Normal, false, true, true},
        {"focused and hovered", ButtonState::FocusedHover, false, true, true},
        {"not focused", ButtonState::Normal, false, false, false},
        {"pressed", ButtonState::Pressed, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int black = focusMarkPixels(paintState(c.state, c.pressed, c.focusMark));
        // The four segments span 2 * 104 + 2 * 24 = 256 pixels. A dotted mark blackens about half
        // of them, roughly 128, which falls inside the 100 to 200 window. A solid line (256) or no
        // mark (0) fails.
        if (c.expectMark) {
            // Dotted: roughly every other pixel of the four lines.
            EXPECT_GT(black, 100);
            EXPECT_LT(black, 200);
        } else {
            EXPECT_EQ(black, 0);
        }
    }
}

TEST(GradientButtonPainter, CornersShowTheParentBackground)
{
    // The Pressed state is painted with pressed set so the style and the flag agree. The corner
    // pixels may differ from white by 8 per channel at most.
    for (ButtonState state : {ButtonState::Normal, ButtonState::Pressed, ButtonState::Disabled}) {
        const wxImage img = paintState(state, state == ButtonState::Pressed, false);
        for (wxPoint p : {wxPoint(0, 0), wxPoint(119, 0), wxPoint(0, 39), wxPoint(119, 39)})
            EXPECT_TRUE(testsupport::ColourNear(wxColour(img.GetRed(p.x, p.y), img.GetGreen(p.x, p.y), img.GetBlue(p.x, p.y)),
                                                *wxWHITE, 8))
                << static_cast<int>(state) << " at " << p.x << "," << p.y;
    }
}

TEST(GradientButtonPainter, BodyRunsFromTopToBottomColour)
{
    const ThemeManager themes;
    const ButtonStateStyle style = BuildButtonStyles(themes.theme(1))[static_cast<int>(ButtonState::Normal)];
    // The samples are taken on the centre column, four pixels in from the top and bottom edges.
    const wxImage img = paintState(ButtonState::Normal, false, false);
    // Near the top of the body the colour is close to the top colour, near the bottom to the bottom colour.
    const wxColour top(img.GetRed(60, 4), img.GetGreen(60, 4), img.GetBlue(60, 4));
    const wxColour bottom(img.GetRed(60, 36), img.GetGreen(60, 36), img.GetBlue(60, 36));
    EXPECT_TRUE(testsupport::ColourNear(top, style.topColour, 16)) << top.GetAsString(wxC2S_CSS_SYNTAX);
    EXPECT_TRUE(testsupport::ColourNear(bottom, style.bottomColour, 16)) << bottom.GetAsString(wxC2S_CSS_SYNTAX);
}

} // namespace
