/*
 * Paints a panel framed by up to two one-pixel bevels. BevelLines gives the four lines of one
 * bevel on a rectangle, and BevelColours picks the light and dark colour for a style. The paint
 * handler clears to the background and draws the outer bevel on the client rectangle and the inner
 * one a pixel inside it; a style of wxBEVEL_NONE draws nothing.
 */
#include "controls/beveled_panel.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

// Since DrawLine leaves out its end point, a 10 by 5 rectangle at the origin draws the left line
// over y 3 to 1 and the top over x 0 to 8. The bottom covers x 0 to 8 and the right y 4 to 0, so
// both the top-right and bottom-left corners come out dark.
std::vector<BevelLine> BevelLines(const wxRect& r)
{
    const int x = r.x, y = r.y, w = r.width, h = r.height;
    return {
        {{x, y + h - 2}, {x, y}, true},
        {{x, y}, {x + w - 1, y}, true},
        {{x, y + h - 1}, {x + w - 1, y + h - 1}, false},
        {{x + w - 1, y + h - 1}, {x + w - 1, y - 1}, false},
    };
}

std::pair<wxColour, wxColour> BevelColours(int style, const wxColour& highlight, const wxColour& shadow)
{
    if (style == wxBEVEL_SUNKEN)
        return {shadow, highlight};
    return {highlight, shadow};
}

void wxBeveledPanel::Init()
{
    innerStyle_ = wxBEVEL_NONE;
    outerStyle_ = wxBEVEL_NONE;
}

bool wxBeveledPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                            int outerStyle, int innerStyle)
{
    // Set before wxPanel::Create, since on some platforms this style has to be chosen before the
    // window exists.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPanel::Create(parent, id, pos, size, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE, "panel"))
        return false;
    outerStyle_ = outerStyle;
    innerStyle_ = innerStyle;
    Bind(wxEVT_PAINT, &wxBeveledPanel::OnPaint, this);
    return true;
}

void wxBeveledPanel::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();

    // Read at every paint so a change of the system colours shows at once.
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    auto draw = [&](int style, const wxRect& r) {
        if (style == wxBEVEL_NONE)
            return;
        const auto [light, dark] = BevelColours(style, highlight, shadow);
        const wxPen lightPen(light, 1);
        const wxPen darkPen(dark, 1);
        for (const BevelLine& line : BevelLines(r)) {
            dc.SetPen(line.light ? lightPen : darkPen);
            dc.DrawLine(line.from, line.to);
        }
    };
    wxRect rect(GetClientSize());
    draw(outerStyle_, rect);
    // Deflate changes rect in place, moving the inner bevel in by one pixel on every side.
    draw(innerStyle_, rect.Deflate(1));
}
