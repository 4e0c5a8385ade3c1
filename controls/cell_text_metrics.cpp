#include "controls/cell_text_metrics.h"

#include <wx/dcmemory.h>

namespace cellview {

wxSize MeasureText(const wxFont& font, const wxString& text)
{
    wxMemoryDC dc;
    dc.SetFont(font.IsOk() ? font : *wxNORMAL_FONT);
    return dc.GetTextExtent(text);
}

int TextHeight(const wxFont& font, const wxString& text)
{
    wxMemoryDC dc;
    dc.SetFont(font.IsOk() ? font : *wxNORMAL_FONT);
    if (text.empty())
        return dc.GetCharHeight() + 4;
    return dc.GetTextExtent(text).y;
}

int TextWidth(const wxFont& font, const wxString& text)
{
    return MeasureText(font, text).x;
}

} // namespace cellview
