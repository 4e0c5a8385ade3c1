#include "controls/cell_view_row_item.h"

#include <wx/settings.h>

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
