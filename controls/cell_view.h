#pragma once
// wxCellView: the grid every list of the program is shown in. A header of
// resizable, clickable column titles over rows of cells, each cell with its own
// text, colours and font, all read from a wxCellViewDataSource. The view keeps
// only the selection, the row under the mouse and its scroll position.
#include <wx/event.h>
#include <wx/scrolwin.h>

#include <vector>

#include "controls/cell_view_data_source.h"
#include "controls/cell_view_geometry.h"
#include "controls/colour_contrast.h"
#include "controls/text_extent_cache.h"

class wxCellViewHeader;

/// A double click on the selected row, or Return while a row is selected;
/// GetInt() is the row.
wxDECLARE_EVENT(wxEVT_CELLVIEW_ROW_ACTIVATED, wxCommandEvent);
/// Posted after a header click re-sorted the rows; GetInt() is 0.
wxDECLARE_EVENT(wxEVT_CELLVIEW_SORTED, wxCommandEvent);
/// The row under the mouse changed; GetInt() is the new row, -1 for none.
wxDECLARE_EVENT(wxEVT_CELLVIEW_HOVER_CHANGED, wxCommandEvent);
/// The selected row changed: by the user, by SelectRowById, by moving within
/// the rows, or by being cleared because its row is gone. GetInt() is the
/// selected row, -1 for none; GetString() its id, empty for none.
wxDECLARE_EVENT(wxEVT_CELLVIEW_SELECTION_CHANGED, wxCommandEvent);

namespace cellview {
/// The mouse events the view and its header each route to one handler:
/// buttons, motion, entering and leaving, the wheel and magnification.
const std::vector<wxEventTypeTag<wxMouseEvent>>& MouseEventTypes();
} // namespace cellview

class wxCellView : public wxScrolledWindow {
public:
    /// Selection modes.
    static constexpr int kSelectCell = 0;
    static constexpr int kSelectRow = 1;

    /// Creates no window (for creation by class name); header height 16, no header.
    wxCellView() = default;
    wxCellView(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize)
    {
        Create(parent, id, pos, size);
    }
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    ~wxCellView() override;

    /// Attaches a source (not owned: its creator keeps and deletes it) and repaints.
    /// A source attached to another view leaves that view first.
    void SetDataSource(wxCellViewDataSource* source);
    wxCellViewDataSource* GetDataSource() const { return source_; }

    /// kSelectCell or kSelectRow.
    void SetSelectionMode(int mode);
    int GetSelectionMode() const { return selectionMode_; }

    /// Background of the row under the mouse; an invalid colour turns hover highlighting off.
    void SetHoverColour(const wxColour& colour);
    const wxColour& GetHoverColour() const { return hoverColour_; }

    /// Selects the row with this id (an empty id clears the selection); false when not found.
    bool SelectRowById(const wxString& id);
    int GetSelectedRow() const { return selectedRow_; }
    int GetSelectedColumn() const { return selectedColumn_; }
    const wxString& GetSelectedRowId() const { return selectedRowId_; }
    int GetHoverRow() const { return hoverRow_; }

    int GetHeaderHeight() const { return headerHeight_; }
    wxCellViewHeader* GetHeader() const { return header_; }

    // Forwarders to the source; 0, false or empty without one.
    unsigned GetColumnCount() const;
    wxString GetColumnTitle(unsigned col) const;
    int GetColumnWidth(unsigned col) const;
    int GetColumnAlignment(unsigned col) const;
    int GetTotalWidth() const;
    int GetRowHeight(unsigned row) const;
    bool SetColumnWidth(unsigned col, int width);
    /// Width of every column, left to right (empty without a source).
    std::vector<int> ColumnWidths() const;

    /// Row and column under a client point; false when the point is on no cell.
    bool HitTest(const wxPoint& clientPoint, int& row, int& col) const;
    using wxScrolledWindow::HitTest;

    /// Repaints the band of one row.
    void RefreshRow(int row);
    /// Makes row the hover row, repainting the old and new rows and telling the parent.
    void SetHoverRow(int row);
    /// Lays the rows out again and fits the scroll bars to them and to the column
    /// widths. The selection follows its row by id and is cleared when the row is gone.
    void UpdateScrollbars();
    /// The same after rows were only appended at the end: the rows above keep
    /// their places, so only the new ones are laid out.
    void RowsAppended();
    /// Fits a column to its title and its widest cell text.
    void AutoSizeColumn(unsigned col);
    /// Repaints the rows and the header.
    void RefreshAll();

    /// Horizontal and vertical offset of the client area in virtual coordinates.
    wxPoint GetVirtualOffset() const;

    /// The row geometry the view paints and hit tests with (rebuilt when the source changed).
    const cellview::RowLayout& GetRowLayout() const;

protected:
    wxSize DoGetBestClientSize() const override;
    /// Programmatic scrolling (Scroll(), page keys) repaints from the model instead of blitting.
    void DoScroll(int x, int y) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnScrollWin(wxScrollWinEvent& event);

    /// Makes (row, col) the selection, row -1 for none, and reports a change of row.
    void ChangeSelection(int row, int col);
    /// Finds the selected row again by its id after the rows changed.
    void SyncSelectionWithRows();
    /// Scrolls just far enough that the whole row shows.
    void RevealRow(int row);
    /// Rows a Page Up / Page Down moves from row: one less than fit in the view.
    int PageRows(int row, int direction) const;
    /// Sends the context-menu event for a screen position.
    void SendContextMenu(const wxPoint& screenPos);
    /// Where the keyboard opens the context menu: inside the selected row, else
    /// at the top of the rows.
    wxPoint KeyboardMenuPoint();
    void ScrollUnitsVertically(int units);
    void SendCommand(wxEventType type, int value, bool post);
    /// Rebuilds the row geometry from the source when it is out of date.
    void EnsureLayout() const;
    void RebuildLayout() const;
    /// The selection and the scroll bars after the layout changed.
    void FitScrollbarsToLayout();
    /// True when the heights of rows [first, last) still match the layout.
    bool LayoutMatches(std::size_t first, std::size_t last) const;
    int Dip(int pixels) const { return FromDIP(pixels); }

    wxCellViewDataSource* source_ = nullptr;
    int selectedRow_ = -1;
    int selectedColumn_ = -1;
    wxString selectedRowId_;
    bool focused_ = false;
    wxCellViewHeader* header_ = nullptr;
    int headerHeight_ = 16;
    int selectionMode_ = kSelectCell;
    int hoverRow_ = -1;
    wxColour hoverColour_;

    cellview::TextExtentCache extents_;
    contrast::ReadableTextColours readableText_;
    mutable cellview::RowLayout layout_;
    mutable bool layoutValid_ = false;
    // Last values handed to SetScrollbars, to skip redundant updates.
    int scrollUnitY_ = -1, scrollUnitsX_ = -1, scrollUnitsY_ = -1;

    wxDECLARE_DYNAMIC_CLASS(wxCellView);
    wxDECLARE_NO_COPY_CLASS(wxCellView);
};
