#pragma once
// The in-memory table behind the program's lists: columns, rows of cells with
// their own colours and fonts, a sort order. Every change that affects the
// display updates the attached view, at once or, between BeginUpdate and
// EndUpdate, once at the end.
//
// The source stores rows and shows some of them in an order of its own: every
// row index of the data source interface is a shown row. A list that filters
// and sorts keeps all its rows stored and only changes which show (SetRowOrder),
// so that typing a filter does not build rows again. Stored rows are addressed
// by the Stored* members; they keep their index until rows are removed.
#include <wx/arrstr.h>

#include <memory>
#include <vector>

#include "controls/cell_view_column.h"
#include "controls/cell_view_data_source.h"
#include "controls/cell_view_row.h"

class wxCellViewDefaultDataSource : public wxCellViewDataSource {
public:
    wxCellViewDefaultDataSource() = default;
    ~wxCellViewDefaultDataSource() override;
    wxCellViewDefaultDataSource(const wxCellViewDefaultDataSource&) = delete;
    wxCellViewDefaultDataSource& operator=(const wxCellViewDefaultDataSource&) = delete;

    unsigned GetColumnCount() const override { return static_cast<unsigned>(columns_.size()); }
    wxString GetColumnTitle(unsigned col) const override;
    int GetColumnWidth(unsigned col) const override;
    /// Raised to at least 10 pixels.
    void SetColumnWidth(unsigned col, int width) override;
    void ResizeColumn(unsigned col, int width) override { SetColumnWidth(col, width); }
    int GetTotalWidth() const override { return totalWidth_; }
    int GetColumnAlignment(unsigned col) const override;
    bool IsColumnSortable(unsigned col) const override;

    unsigned GetRowCount() const override { return static_cast<unsigned>(order_.size()); }
    int GetRowHeight(unsigned row) const override;
    wxString GetRowId(unsigned row) const override;
    wxString GetCellText(unsigned row, unsigned col) const override;
    wxColour GetCellBackgroundColour(unsigned row, unsigned col) const override;
    wxColour GetCellTextColour(unsigned row, unsigned col) const override;
    wxFont GetCellFont(unsigned row, unsigned col) const override;

    /// Ignored for a column out of range or not sortable; a non-zero order re-sorts the rows.
    void SetSort(unsigned col, int order) override;
    int GetSortColumn() const override { return sortColumn_; }
    int GetSortOrder() const override { return sortOrder_; }
    int FindRowById(const wxString& id) const override;

    void SetView(wxCellView* view) override { view_ = view; }
    wxCellView* GetView() const override { return view_; }

    void AddColumn(const wxColumn& column);
    /// The rows' cells are left as they are.
    void RemoveColumn(unsigned index);
    /// A new row (new id, white cells, black text, default GUI font) from the texts.
    void AddRow(const wxArrayString& texts);
    /// The same with the owner's id for the row (the main window uses the host name),
    /// by which the view keeps its selection through sorts and rebuilds.
    void AddRow(const wxArrayString& texts, const wxString& id);
    /// A copy of the row, keeping its id.
    void AddRow(const wxRow& row);
    void RemoveRow(unsigned index);
    /// Removes every row; columns and sort settings stay.
    void ClearRows();
    /// The row at index, which must be in range (std::out_of_range otherwise).
    /// Cells changed through the row are measured afresh by the next column fit.
    wxRow& GetRow(unsigned index);
    const wxRow& GetRow(unsigned index) const { return *rows_.at(index); }

    /// Cell setters ignore a row or column out of range. The text setter keeps the row height.
    void SetCellText(const wxString& text, unsigned row, unsigned col);
    void SetCellBackgroundColour(const wxColour& colour, unsigned row, unsigned col);
    void SetCellTextColour(const wxColour& colour, unsigned row, unsigned col);
    /// Does not update the view: follow with RecalcRowHeights or a repaint.
    void SetCellFont(const wxFont& font, unsigned row, unsigned col);

    void RecalcRowHeights();
    void AutoSizeColumns();
    /// Fits one column to its title and widest cell text; does not update the view.
    void AutoSizeColumn(unsigned col);
    /// Reorders the shown rows by the sort column and order; does not update the view.
    void SortRows();

    /// Every row added, shown or not.
    unsigned GetStoredRowCount() const { return static_cast<unsigned>(rows_.size()); }
    /// The stored index of a shown row (the row must be in range).
    unsigned GetStoredIndex(unsigned row) const { return order_.at(row); }
    /// Shows exactly these stored rows in this order (indices out of range are
    /// left out). Column widths keep fitting every stored row, shown or not, so
    /// the columns do not move as rows come and go.
    void SetRowOrder(std::vector<unsigned> stored);
    wxString GetStoredCellText(unsigned stored, unsigned col) const;
    /// The same as the cell setters, for a stored row, shown or not.
    void SetStoredCellText(const wxString& text, unsigned stored, unsigned col);
    void SetStoredCellBackgroundColour(const wxColour& colour, unsigned stored, unsigned col);
    void SetStoredCellTextColour(const wxColour& colour, unsigned stored, unsigned col);
    void SetStoredCellFont(const wxFont& font, unsigned stored, unsigned col);
    /// Measures a stored row's height again from its fonts.
    void RecalcStoredRowHeight(unsigned stored);
    /// Updates the view's scroll bars and repaints it (at the end of an update batch).
    void NotifyChanged();

    /// Starts a batch of changes: until the matching EndUpdate, adding, removing,
    /// sorting, fitting and cell changes neither lay out nor repaint the view.
    /// Batches nest; only the outermost EndUpdate counts.
    void BeginUpdate() { ++updateDepth_; }
    /// Ends a batch. The outermost end lays the view out once (the view keeps its
    /// selection by row id and clears it when the row is gone) and repaints it once.
    void EndUpdate();
    bool IsUpdating() const { return updateDepth_ > 0; }

private:
    /// The widest cell text of a column, kept up to date by the operations that
    /// change cells, so that fitting the widths need not measure every cell again.
    struct ColumnFit {
        int widest = 0;
        bool known = true; ///< false: measure the column again at the next fit
    };

    /// Cell contents changed but no row height, row count or column width did:
    /// the scroll bars stay as they are, only the picture is redrawn.
    void NotifyContentChanged();
    /// The stored row at index stored when it has cell col, else null.
    wxRow* RowWithItem(unsigned stored, unsigned col);
    /// The stored index of a shown row, or GetStoredRowCount() when out of range.
    unsigned Stored(unsigned row) const { return row < order_.size() ? order_[row] : GetStoredRowCount(); }
    void AppendRow(std::unique_ptr<wxRow> row);
    /// Width of a cell's text in its font, or in the base font for a cell without one.
    int CellTextWidth(const wxRow& row, unsigned col, const wxFont& base) const;
    /// A cell of col was measured oldWidth before a change and newWidth after.
    void CellWidthChanged(unsigned col, int oldWidth, int newWidth);
    void ForgetFittedWidths();
    /// The font cells without their own are measured in: the view's, else the default GUI font.
    wxFont BaseFont() const;

    std::vector<wxColumn> columns_;
    std::vector<std::unique_ptr<wxRow>> rows_;  ///< stored rows
    std::vector<unsigned> order_;                ///< the stored index of each shown row
    int totalWidth_ = 0;
    int sortColumn_ = -1;
    int sortOrder_ = 0;
    wxCellView* view_ = nullptr;

    std::vector<ColumnFit> fits_; // one per column
    wxFont fitFont_;              // the base font fits_ were measured with

    int updateDepth_ = 0;
    bool layoutPending_ = false;  // rows, heights or widths changed during a batch
    bool repaintPending_ = false; // only cell contents changed during a batch
};
