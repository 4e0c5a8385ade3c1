#pragma once
// One column of the default data source.
#include <wx/object.h>
#include <wx/string.h>

class wxColumn : public wxObject {
public:
    /// Sort type for columns whose cells compare by their leading integer.
    static constexpr int kSortNumeric = 1;

    /// Empty title, width 64, left aligned, not sortable.
    wxColumn();
    /// A width of 0 is replaced by the title's width + 10 (64 for an empty title).
    /// alignment: 0 left, 1 right, 2 centre.
    wxColumn(const wxString& title, int width, int alignment = 0, bool sortable = false);

    const wxString& GetTitle() const { return title_; }
    int GetWidth() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    int GetAlignment() const { return alignment_; }
    void SetAlignment(int alignment) { alignment_ = alignment; }
    bool IsSortable() const { return sortable_; }
    /// 1 compares cell texts as integers; anything else as text without regard to case.
    int GetSortType() const { return sortType_; }
    void SetSortType(int type) { sortType_ = type; }

private:
    wxString title_;
    int width_ = 64;
    int alignment_ = 0;
    bool sortable_ = false;
    int sortType_ = 0;

    wxDECLARE_DYNAMIC_CLASS(wxColumn);
};
