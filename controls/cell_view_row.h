#pragma once
// One row of the default data source: an id, its cells in column order and a height.
#include <wx/arrstr.h>
#include <wx/object.h>

#include <vector>

#include "controls/cell_view_row_item.h"

class wxRow : public wxObject {
public:
    /// A new id, no cells, height 16.
    wxRow();
    /// A new id and one cell per text (white, black, default GUI font); height fitted to the texts.
    explicit wxRow(const wxArrayString& texts);
    /// Copies keep the id, the cells and the height.
    wxRow(const wxRow&) = default;
    wxRow& operator=(const wxRow&) = default;

    const wxString& GetId() const { return id_; }
    /// Gives the row an identity of its owner's (a host name, a service key);
    /// the owner keeps ids unique within a source.
    void SetId(const wxString& id) { id_ = id; }
    unsigned GetItemCount() const { return static_cast<unsigned>(items_.size()); }

    /// Out of range: empty text, white, black, the default GUI font.
    wxString GetItemText(unsigned col) const;
    wxColour GetItemBackgroundColour(unsigned col) const;
    wxColour GetItemTextColour(unsigned col) const;
    wxFont GetItemFont(unsigned col) const;
    /// Size of a cell's text in its font, remembered by the cell; (0, 0) out of range.
    wxSize GetItemTextExtent(unsigned col) const;

    /// Setters ignore a column out of range.
    void SetItemText(const wxString& text, unsigned col, bool recomputeHeight = false);
    void SetItemBackgroundColour(const wxColour& colour, unsigned col);
    void SetItemTextColour(const wxColour& colour, unsigned col);
    void SetItemFont(const wxFont& font, unsigned col);

    int GetHeight() const { return height_; }
    /// 4 + the tallest cell text, each measured in its own font.
    void RecalcHeight();

private:
    const wxRowItem* Item(unsigned col) const { return col < items_.size() ? &items_[col] : nullptr; }

    wxString id_;
    std::vector<wxRowItem> items_;
    int height_ = 16;

    wxDECLARE_DYNAMIC_CLASS(wxRow);
};
