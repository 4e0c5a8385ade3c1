/*
 * Describes one column and, when no width is given, derives one from the title.
 */
#include "controls/cell_view_column.h"

#include <wx/settings.h>

#include "controls/cell_text_metrics.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxColumn, wxObject);

wxColumn::wxColumn() = default;

wxColumn::wxColumn(const wxString& title, int width, int alignment, bool sortable)
    : title_(title), width_(width), alignment_(alignment), sortable_(sortable)
{
    // A width of 0 means unset: a title measuring 50 pixels in the default GUI font gets 60, and
    // an empty title gets 64.
    if (width_ == 0) {
        width_ = title_.empty()
                     ? 64
                     : cellview::TextWidth(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT), title_) + 10;
    }
}
