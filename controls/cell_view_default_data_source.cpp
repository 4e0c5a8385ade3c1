/*
 * Holds the rows and columns a wxCellView shows. Rows are owned in rows_ under a stored index that
 * sorting never changes, while order_ lists stored indices in shown order; every shown-row
 * accessor reads rows_[order_[row]], so sorting, hiding or reordering rewrites only order_.
 * totalWidth_ is kept equal to the sum of column widths by adding the difference on each width
 * change. fits_ caches each column's widest cell text for AutoSizeColumn: it is updated in place
 * where a change allows and marked unknown where it may be stale. Changes reach the attached view
 * either as a layout (scroll bars, then a repaint of rows and header) or as a plain repaint, and
 * both wait while updateDepth_ is above zero.
 */
#include "controls/cell_view_default_data_source.h"

#include <wx/settings.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "controls/cell_compare.h"
#include "controls/cell_text_metrics.h"
#include "controls/cell_view.h"

namespace {
// The floor for both SetColumnWidth and AutoSizeColumn.
constexpr int kMinColumnWidth = 10;
constexpr int kDefaultRowHeight = 16;

wxFont DefaultGuiFont()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}
} // namespace

// The view is only detached when it still shows this source; a view that has since switched to
// another source is left alone.
wxCellViewDefaultDataSource::~wxCellViewDefaultDataSource()
{
    // A view still pointing here would paint from freed memory.
    if (view_ && view_->GetDataSource() == this)
        view_->SetDataSource(nullptr);
}

wxString wxCellViewDefaultDataSource::GetColumnTitle(unsigned col) const
{
    return col < columns_.size() ? columns_[col].GetTitle() : wxString();
}

int wxCellViewDefaultDataSource::GetColumnWidth(unsigned col) const
{
    return col < columns_.size() ? columns_[col].GetWidth() : 0;
}

void wxCellViewDefaultDataSource::SetColumnWidth(unsigned col, int width)
{
    if (col >= columns_.size())
        return;
    // A request for 4 is stored as 10.
    width = std::max(width, kMinColumnWidth);
    // Adding the difference keeps the total without re-summing: widening a column from 30 to 50
    // adds 20.
    totalWidth_ += width - columns_[col].GetWidth();
    columns_[col].SetWidth(width);
    NotifyChanged();
}

int wxCellViewDefaultDataSource::GetColumnAlignment(unsigned col) const
{
    return col < columns_.size() ? columns_[col].GetAlignment() : 0;
}

bool wxCellViewDefaultDataSource::IsColumnSortable(unsigned col) const
{
    return col < columns_.size() && columns_[col].IsSortable();
}

int wxCellViewDefaultDataSource::GetRowHeight(unsigned row) const
{
    // row is a shown position; rows that SetRowOrder left out of order_ have no position and get
    // the default height.
    return row < order_.size() ? rows_[order_[row]]->GetHeight() : kDefaultRowHeight;
}

wxString wxCellViewDefaultDataSource::GetRowId(unsigned row) const
{
    return row < order_.size() ? rows_[order_[row]]->GetId() : wxString();
}

wxString wxCellViewDefaultDataSource::GetCellText(unsigned row, unsigned col) const
{
    return GetStoredCellText(Stored(row), col);
}

// Takes a stored index and checks it against rows_, not order_, so it also reaches rows that are
// not shown.
wxString wxCellViewDefaultDataSource::GetStoredCellText(unsigned stored, unsigned col) const
{
    return stored < rows_.size() ? rows_[stored]->GetItemText(col) : wxString();
}

wxColour wxCellViewDefaultDataSource::GetCellBackgroundColour(unsigned row, unsigned col) const
{
    return row < order_.size() ? rows_[order_[row]]->GetItemBackgroundColour(col) : *wxWHITE;
}

wxColour wxCellViewDefaultDataSource::GetCellTextColour(unsigned row, unsigned col) const
{
    return row < order_.size() ? rows_[order_[row]]->GetItemTextColour(col) : *wxBLACK;
}

wxFont wxCellViewDefaultDataSource::GetCellFont(unsigned row, unsigned col) const
{
    return row < order_.size() ? rows_[order_[row]]->GetItemFont(col) : DefaultGuiFont();
}

// An unknown or unsortable column leaves the sort state untouched. Order 0 records the column but
// keeps the current row order rather than restoring insertion order.
void wxCellViewDefaultDataSource::SetSort(unsigned col, int order)
{
    if (col >= columns_.size() || !columns_[col].IsSortable())
        return;
    sortColumn_ = static_cast<int>(col);
    sortOrder_ = order;
    if (order != 0)
        SortRows();
    NotifyChanged();
}

// Scans in shown order and returns a shown position, so only the first of duplicate ids is found
// and rows missing from order_ are never found.
int wxCellViewDefaultDataSource::FindRowById(const wxString& id) const
{
    for (std::size_t r = 0; r < order_.size(); ++r)
        if (rows_[order_[r]]->GetId() == id)
            return static_cast<int>(r);
    return -1;
}

void wxCellViewDefaultDataSource::AddColumn(const wxColumn& column)
{
    columns_.push_back(column);
    totalWidth_ += column.GetWidth();
    // A new column's widest cell is only known (0) when there are no rows; otherwise it stays
    // unknown until AutoSizeColumn measures it.
    fits_.push_back(ColumnFit{0, rows_.empty()});
    NotifyChanged();
}

void wxCellViewDefaultDataSource::RemoveColumn(unsigned index)
{
    if (index >= columns_.size())
        return;
    totalWidth_ -= columns_[index].GetWidth();
    columns_.erase(columns_.begin() + index);
    // The rows keep their cells, so column c still shows cell c: the fits of
    // the remaining columns stay as they are.
    fits_.resize(columns_.size());
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AppendRow(std::unique_ptr<wxRow> row)
{
    // The base font is only looked up when there are columns to measure.
    const wxFont base = fits_.empty() ? wxFont() : BaseFont();
    // Only known fits are widened; unknown ones will be measured in full later, so measuring them
    // now would be wasted.
    for (unsigned c = 0; c < fits_.size(); ++c)
        if (fits_[c].known)
            fits_[c].widest = std::max(fits_[c].widest, CellTextWidth(*row, c, base));
    // The new row's stored index is the old row count, and it is shown last even under an active
    // sort: it is not re-sorted.
    order_.push_back(static_cast<unsigned>(rows_.size()));
    rows_.push_back(std::move(row));
    if (updateDepth_ > 0) {
        layoutPending_ = true;
    } else if (view_) {
        // Only the new row needs laying out: a list filled row by row stays linear.
        view_->RowsAppended();
        view_->RefreshAll();
    }
}

void wxCellViewDefaultDataSource::AddRow(const wxArrayString& texts)
{
    AppendRow(std::make_unique<wxRow>(texts));
}

void wxCellViewDefaultDataSource::AddRow(const wxArrayString& texts, const wxString& id)
{
    auto row = std::make_unique<wxRow>(texts);
    row->SetId(id);
    AppendRow(std::move(row));
}

void wxCellViewDefaultDataSource::AddRow(const wxRow& row)
{
    AppendRow(std::make_unique<wxRow>(row));
}

void wxCellViewDefaultDataSource::RemoveRow(unsigned index)
{
    if (index >= order_.size())
        return;
    // Translate the shown position before either vector is erased.
    const unsigned stored = order_[index];
    const wxFont base = fits_.empty() ? wxFont() : BaseFont();
    for (unsigned c = 0; c < fits_.size(); ++c)
        if (fits_[c].known && CellTextWidth(*rows_[stored], c, base) >= fits_[c].widest)
            fits_[c].known = false; // it may have been the widest
    rows_.erase(rows_.begin() + stored);
    order_.erase(order_.begin() + index);
    // Erasing from rows_ shifted every later stored index down by one: removing stored row 2 turns
    // order {3, 2, 0, 1} into {2, 0, 1}.
    for (unsigned& s : order_)
        if (s > stored)
            --s;
    NotifyChanged();
}

void wxCellViewDefaultDataSource::ClearRows()
{
    rows_.clear();
    order_.clear();
    // With no rows left, each fit goes back to its default state.
    for (ColumnFit& fit : fits_)
        fit = ColumnFit{};
    NotifyChanged();
}

wxRow& wxCellViewDefaultDataSource::GetRow(unsigned index)
{
    // at() throws std::out_of_range for a bad position instead of reading past the end.
    wxRow& row = *rows_.at(order_.at(index));
    // The caller may change any cell behind this source's back.
    ForgetFittedWidths();
    return row;
}

wxRow* wxCellViewDefaultDataSource::RowWithItem(unsigned stored, unsigned col)
{
    // Null when the stored index is out of range or the row has no item at col; the setters then
    // change nothing and send no notification.
    if (stored >= rows_.size() || col >= rows_[stored]->GetItemCount())
        return nullptr;
    return rows_[stored].get();
}

void wxCellViewDefaultDataSource::SetCellText(const wxString& text, unsigned row, unsigned col)
{
    SetStoredCellText(text, Stored(row), col);
}

void wxCellViewDefaultDataSource::SetCellBackgroundColour(const wxColour& colour, unsigned row, unsigned col)
{
    SetStoredCellBackgroundColour(colour, Stored(row), col);
}

void wxCellViewDefaultDataSource::SetCellTextColour(const wxColour& colour, unsigned row, unsigned col)
{
    SetStoredCellTextColour(colour, Stored(row), col);
}

void wxCellViewDefaultDataSource::SetCellFont(const wxFont& font, unsigned row, unsigned col)
{
    SetStoredCellFont(font, Stored(row), col);
}

void wxCellViewDefaultDataSource::SetStoredCellText(const wxString& text, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        // Only a column whose widest is known is measured before and after, so the cache can be
        // updated without a full scan.
        const bool tracked = col < fits_.size() && fits_[col].known;
        const wxFont base = tracked ? BaseFont() : wxFont();
        const int before = tracked ? CellTextWidth(*r, col, base) : 0;
        r->SetItemText(text, col, false);
        if (tracked)
            CellWidthChanged(col, before, CellTextWidth(*r, col, base));
        // A text change only repaints; row heights are recomputed only by RecalcRowHeights or
        // RecalcStoredRowHeight.
        NotifyContentChanged();
    }
}

void wxCellViewDefaultDataSource::SetStoredCellBackgroundColour(const wxColour& colour, unsigned row,
                                                                unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        r->SetItemBackgroundColour(colour, col);
        NotifyContentChanged();
    }
}

void wxCellViewDefaultDataSource::SetStoredCellTextColour(const wxColour& colour, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        r->SetItemTextColour(colour, col);
        NotifyContentChanged();
    }
}

void wxCellViewDefaultDataSource::SetStoredCellFont(const wxFont& font, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        const bool tracked = col < fits_.size() && fits_[col].known;
        const wxFont base = tracked ? BaseFont() : wxFont();
        const int before = tracked ? CellTextWidth(*r, col, base) : 0;
        r->SetItemFont(font, col);
        if (tracked)
            CellWidthChanged(col, before, CellTextWidth(*r, col, base));
    }
}

int wxCellViewDefaultDataSource::CellTextWidth(const wxRow& row, unsigned col, const wxFont& base) const
{
    if (col >= row.GetItemCount())
        return 0;
    // A cell with its own valid font is measured by the row's own extent; any other cell's text is
    // measured in the base font. Negative widths count as 0.
    const int width = row.GetItemFont(col).IsOk() ? row.GetItemTextExtent(col).x
                                                   : cellview::TextWidth(base, row.GetItemText(col));
    return std::max(width, 0);
}

void wxCellViewDefaultDataSource::CellWidthChanged(unsigned col, int oldWidth, int newWidth)
{
    // Widest 80: a cell growing to 90 makes it 90, the 80 cell shrinking to 50 makes it unknown,
    // and a cell going from 40 to 60 leaves 80.
    ColumnFit& fit = fits_[col];
    if (newWidth >= fit.widest)
        fit.widest = newWidth;
    else if (oldWidth >= fit.widest)
        fit.known = false; // the widest cell shrank: another one may be the widest now
}

void wxCellViewDefaultDataSource::ForgetFittedWidths()
{
    for (ColumnFit& fit : fits_)
        fit.known = false;
}

wxFont wxCellViewDefaultDataSource::BaseFont() const
{
    // The view's font, falling back to the default GUI font when there is no view or its font is
    // not valid.
    wxFont base = view_ ? view_->GetFont() : DefaultGuiFont();
    return base.IsOk() ? base : DefaultGuiFont();
}

void wxCellViewDefaultDataSource::RecalcRowHeights()
{
    for (auto& row : rows_)
        row->RecalcHeight();
    NotifyChanged();
}

void wxCellViewDefaultDataSource::RecalcStoredRowHeight(unsigned stored)
{
    if (stored >= rows_.size())
        return;
    rows_[stored]->RecalcHeight();
    NotifyChanged();
}

void wxCellViewDefaultDataSource::SetRowOrder(std::vector<unsigned> stored)
{
    // Stored indices beyond rows_ are dropped; rows not listed are hidden, and duplicates are kept
    // as given.
    std::erase_if(stored, [&](unsigned s) { return s >= rows_.size(); });
    order_ = std::move(stored);
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AutoSizeColumns()
{
    for (unsigned c = 0; c < columns_.size(); ++c)
        AutoSizeColumn(c);
    // AutoSizeColumn sends no notification itself, so sizing every column causes a single layout.
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AutoSizeColumn(unsigned col)
{
    if (col >= columns_.size())
        return;
    const wxFont base = BaseFont();
    // Cached widths of font-less cells belong to the font they were measured in, so a different
    // base font invalidates every column.
    if (!fitFont_.IsOk() || fitFont_ != base) {
        // Cells without a font of their own were measured in another font.
        ForgetFittedWidths();
        fitFont_ = base;
    }
    ColumnFit& fit = fits_[col];
    if (!fit.known) {
        fit.widest = 0;
        // Measures every stored row, including rows hidden from order_.
        for (const auto& row : rows_)
            fit.widest = std::max(fit.widest, CellTextWidth(*row, col, base));
        fit.known = true;
    }

    wxColumn& column = columns_[col];
    // Sortable titles get 24 pixels of padding, others 10. A sortable 40-pixel title over a
    // 100-pixel widest cell gives max(64, 110, 10) = 110.
    const int title = std::max(cellview::TextWidth(base, column.GetTitle()), 0) + (column.IsSortable() ? 24 : 10);
    const int width = std::max({title, fit.widest + 10, kMinColumnWidth});
    totalWidth_ += width - column.GetWidth();
    column.SetWidth(width);
}

void wxCellViewDefaultDataSource::SortRows()
{
    if (sortColumn_ < 0 || static_cast<std::size_t>(sortColumn_) >= columns_.size())
        return;
    const unsigned col = static_cast<unsigned>(sortColumn_);
    // Any order other than 1 sorts descending.
    const bool ascending = sortOrder_ == 1;

    // These are positions in order_, and the key vectors use the same positions, so the
    // comparators index keys directly.
    std::vector<std::size_t> order(order_.size());
    std::iota(order.begin(), order.end(), 0);
    // Each row's key is built once; comparing keys orders the rows exactly as
    // CompareNumeric / CompareNoCase order their texts. Rows with equal keys
    // keep their order, in both directions, so a list does not reshuffle its
    // ties on every click or rebuild.
    if (columns_[col].GetSortType() == wxColumn::kSortNumeric) {
        std::vector<long> keys(order_.size());
        for (std::size_t r = 0; r < order_.size(); ++r)
            keys[r] = cellview::LeadingNumber(rows_[order_[r]]->GetItemText(col));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
        });
    } else {
        std::vector<std::wstring> keys(order_.size());
        for (std::size_t r = 0; r < order_.size(); ++r)
            keys[r] = cellview::NoCaseKey(rows_[order_[r]]->GetItemText(col));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
        });
    }

    // Only the order of the shown rows changes: stored rows keep their index.
    std::vector<unsigned> sorted;
    sorted.reserve(order_.size());
    for (std::size_t index : order)
        sorted.push_back(order_[index]);
    order_ = std::move(sorted);
}

// Layout changes: while updates are batched only a flag is set; otherwise the view refits its
// scroll bars and repaints rows and header.
void wxCellViewDefaultDataSource::NotifyChanged()
{
    if (updateDepth_ > 0) {
        layoutPending_ = true;
        return;
    }
    if (!view_)
        return;
    view_->UpdateScrollbars();
    view_->RefreshAll();
}

// Content-only changes repaint the view without touching the layout or scroll bars.
void wxCellViewDefaultDataSource::NotifyContentChanged()
{
    if (updateDepth_ > 0) {
        repaintPending_ = true;
        return;
    }
    if (view_)
        view_->Refresh();
}

void wxCellViewDefaultDataSource::EndUpdate()
{
    // An EndUpdate at depth 0 is ignored, and only the outermost one flushes the pending flags.
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    const bool layout = layoutPending_;
    const bool repaint = repaintPending_;
    layoutPending_ = repaintPending_ = false;
    // A layout already repaints everything, so a pending repaint is only sent on its own when no
    // layout was pending.
    if (layout)
        NotifyChanged();
    else if (repaint)
        NotifyContentChanged();
}
