/*
 * Implements wxRowItem's constructors and its lazy text measurement: the extent is measured
 * through cellview::CachedTextExtent on the first request and kept until SetText or SetFont resets
 * it to wxDefaultSize.
 */
#include "controls/cell_view_row_item.h"

#include <wx/settings.h>

#include "controls/cell_text_metrics.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxRowItem, wxObject);

wxRowItem::wxRowItem()
    : background_(*wxWHITE), textColour_(*wxBLACK), font_(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT))
{
}

wxRowItem::wxRowItem(const wxString& text, const wxColour& background, const wxColour& textColour,
                     const wxFont& font)
    : text_(text), background_(background), textColour_(textColour), font_(font)
{
}

wxSize wxRowItem::GetTextExtent() const
{
    if (extent_ == wxDefaultSize)
        extent_ = cellview::CachedTextExtent(font_, text_);
    return extent_;
}
