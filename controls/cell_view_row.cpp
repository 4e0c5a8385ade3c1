/*
 * Implements wxRow, a list of wxRowItem cells with an id from cellview::NewRowId and a height
 * derived from the cells' texts. Getters answer a column out of range with fixed defaults and
 * setters ignore it, so callers need not check GetItemCount first. Only the text constructor,
 * RecalcHeight and SetItemText with recomputeHeight change the height; the colour and font setters
 * leave it as it was, so a caller that changes a font must call RecalcHeight itself.
 */
#include "controls/cell_view_row.h"

#include <wx/settings.h>

#include <algorithm>

#include "controls/cell_text_metrics.h"
#include "controls/row_id.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxRow, wxObject);

wxRow::wxRow() : id_(cellview::NewRowId())
{
    // Only reserves room; the row still has no cells and keeps the default height of 16.
    items_.reserve(10);
}

wxRow::wxRow(const wxArrayString& texts) : id_(cellview::NewRowId())
{
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    items_.reserve(texts.size());
    for (const wxString& text : texts)
        items_.emplace_back(text, *wxWHITE, *wxBLACK, font);
    RecalcHeight();
}

wxString wxRow::GetItemText(unsigned col) const
{
    const wxRowItem* item = Item(col);
    return item ? item->GetText() : wxString();
}

wxColour wxRow::GetItemBackgroundColour(unsigned col) const
{
    const wxRowItem* item = Item(col);
    return item ? item->GetBackgroundColour() : *wxWHITE;
}

wxColour wxRow::GetItemTextColour(unsigned col) const
{
    const wxRowItem* item = Item(col);
    return item ? item->GetTextColour() : *wxBLACK;
}

wxFont wxRow::GetItemFont(unsigned col) const
{
    const wxRowItem* item = Item(col);
    return item ? item->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

wxSize wxRow::GetItemTextExtent(unsigned col) const
{
    const wxRowItem* item = Item(col);
    return item ? item->GetTextExtent() : wxSize(0, 0);
}

void wxRow::SetItemText(const wxString& text, unsigned col, bool recomputeHeight)
{
    if (col >= items_.size())
        return;
    items_[col].SetText(text);
    // Off by default, so a caller setting many cells can pass false and refit once with
    // RecalcHeight at the end.
    if (recomputeHeight)
        RecalcHeight();
}

void wxRow::SetItemBackgroundColour(const wxColour& colour, unsigned col)
{
    if (col < items_.size())
        items_[col].SetBackgroundColour(colour);
}

void wxRow::SetItemTextColour(const wxColour& colour, unsigned col)
{
    if (col < items_.size())
        items_[col].SetTextColour(colour);
}

void wxRow::SetItemFont(const wxFont& font, unsigned col)
{
    if (col < items_.size())
        items_[col].SetFont(font);
}

void wxRow::RecalcHeight()
{
    int tallest = 0;
    for (const wxRowItem& item : items_) {
        // An empty text measures a line of the font; the cell keeps any other
        // text's extent, which column fitting reads again.
        const int h = item.GetText().empty() ? cellview::TextHeight(item.GetFont(), wxString())
                                             : item.GetTextExtent().y;
        tallest = std::max(tallest, h);
    }
    // The 4 pixels are the row's margin around the text: a tallest text of 13 pixels gives 17, and
    // a row with no cells gets 4.
    height_ = 4 + tallest;
}
