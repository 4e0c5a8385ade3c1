#pragma once
// Everything a wxCellView draws comes through this interface; the view keeps
// no data of its own. Indices are zero-based; what an implementation answers
// for an index out of range is up to it (the default source answers empty
// text, white, black, the default GUI font, 0, 16 or false).
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

class wxCellView;

class wxCellViewDataSource {
public:
    virtual ~wxCellViewDataSource() = default;

    virtual unsigned GetColumnCount() const = 0;
    virtual wxString GetColumnTitle(unsigned col) const = 0;
    virtual int GetColumnWidth(unsigned col) const = 0;
    virtual void SetColumnWidth(unsigned col, int width) = 0;
    /// Same contract as SetColumnWidth.
    virtual void ResizeColumn(unsigned col, int width) = 0;
    /// Sum of all column widths.
    virtual int GetTotalWidth() const = 0;
    /// 0 left, 1 right, 2 centre.
    virtual int GetColumnAlignment(unsigned col) const = 0;
    virtual bool IsColumnSortable(unsigned col) const = 0;

    virtual unsigned GetRowCount() const = 0;
    virtual int GetRowHeight(unsigned row) const = 0;
    /// Identity of a row that survives sorting and rebuilding.
    virtual wxString GetRowId(unsigned row) const = 0;
    virtual wxString GetCellText(unsigned row, unsigned col) const = 0;
    virtual wxColour GetCellBackgroundColour(unsigned row, unsigned col) const = 0;
    virtual wxColour GetCellTextColour(unsigned row, unsigned col) const = 0;
    virtual wxFont GetCellFont(unsigned row, unsigned col) const = 0;

    /// order: 0 none, 1 ascending, 2 descending.
    virtual void SetSort(unsigned col, int order) = 0;
    /// -1 for none.
    virtual int GetSortColumn() const = 0;
    virtual int GetSortOrder() const = 0;
    /// Index of the row with exactly this id, -1 when absent.
    virtual int FindRowById(const wxString& id) const = 0;

    /// The view the source is attached to (not owned); the view sets it.
    virtual void SetView(wxCellView* view) = 0;
    virtual wxCellView* GetView() const = 0;
};
