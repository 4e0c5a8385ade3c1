#include "controls/cell_view_default_data_source.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "controls/cell_compare.h"
#include "controls/cell_view.h"

namespace {
constexpr int kMinColumnWidth = 10;
constexpr int kDefaultRowHeight = 16;

wxFont DefaultGuiFont()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}
} // namespace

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
    width = std::max(width, kMinColumnWidth);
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
    return row < rows_.size() ? rows_[row]->GetHeight() : kDefaultRowHeight;
}

wxString wxCellViewDefaultDataSource::GetRowId(unsigned row) const
{
    return row < rows_.size() ? rows_[row]->GetId() : wxString();
}

wxString wxCellViewDefaultDataSource::GetCellText(unsigned row, unsigned col) const
{
    return row < rows_.size() ? rows_[row]->GetItemText(col) : wxString();
}

wxColour wxCellViewDefaultDataSource::GetCellBackgroundColour(unsigned row, unsigned col) const
{
    return row < rows_.size() ? rows_[row]->GetItemBackgroundColour(col) : *wxWHITE;
}

wxColour wxCellViewDefaultDataSource::GetCellTextColour(unsigned row, unsigned col) const
{
    return row < rows_.size() ? rows_[row]->GetItemTextColour(col) : *wxBLACK;
}

wxFont wxCellViewDefaultDataSource::GetCellFont(unsigned row, unsigned col) const
{
    return row < rows_.size() ? rows_[row]->GetItemFont(col) : DefaultGuiFont();
}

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

int wxCellViewDefaultDataSource::FindRowById(const wxString& id) const
{
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r]->GetId() == id)
            return static_cast<int>(r);
    return -1;
}

void wxCellViewDefaultDataSource::AddColumn(const wxColumn& column)
{
    columns_.push_back(column);
    totalWidth_ += column.GetWidth();
    NotifyChanged();
}

void wxCellViewDefaultDataSource::RemoveColumn(unsigned index)
{
    if (index >= columns_.size())
        return;
    totalWidth_ -= columns_[index].GetWidth();
    columns_.erase(columns_.begin() + index);
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AddRow(const wxArrayString& texts)
{
    rows_.push_back(std::make_unique<wxRow>(texts));
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AddRow(const wxRow& row)
{
    rows_.push_back(std::make_unique<wxRow>(row));
    NotifyChanged();
}

void wxCellViewDefaultDataSource::RemoveRow(unsigned index)
{
    if (index >= rows_.size())
        return;
    rows_.erase(rows_.begin() + index);
    NotifyChanged();
}

void wxCellViewDefaultDataSource::ClearRows()
{
    rows_.clear();
    NotifyChanged();
}

wxRow* wxCellViewDefaultDataSource::RowWithItem(unsigned row, unsigned col)
{
    if (row >= rows_.size() || col >= rows_[row]->GetItemCount())
        return nullptr;
    return rows_[row].get();
}

void wxCellViewDefaultDataSource::SetCellText(const wxString& text, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        r->SetItemText(text, col, false);
        NotifyContentChanged();
    }
}

void wxCellViewDefaultDataSource::SetCellBackgroundColour(const wxColour& colour, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        r->SetItemBackgroundColour(colour, col);
        NotifyContentChanged();
    }
}

void wxCellViewDefaultDataSource::SetCellTextColour(const wxColour& colour, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col)) {
        r->SetItemTextColour(colour, col);
        NotifyContentChanged();
    }
}

void wxCellViewDefaultDataSource::SetCellFont(const wxFont& font, unsigned row, unsigned col)
{
    if (wxRow* r = RowWithItem(row, col))
        r->SetItemFont(font, col);
}

void wxCellViewDefaultDataSource::RecalcRowHeights()
{
    for (auto& row : rows_)
        row->RecalcHeight();
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AutoSizeColumns()
{
    for (unsigned c = 0; c < columns_.size(); ++c)
        AutoSizeColumn(c);
    NotifyChanged();
}

void wxCellViewDefaultDataSource::AutoSizeColumn(unsigned col)
{
    if (col >= columns_.size())
        return;
    wxFont base = view_ ? view_->GetFont() : DefaultGuiFont();
    if (!base.IsOk())
        base = DefaultGuiFont();

    // Measure where the text will be drawn when there is a view.
    std::unique_ptr<wxDC> dc;
    if (view_)
        dc = std::make_unique<wxClientDC>(view_);
    else
        dc = std::make_unique<wxMemoryDC>();
    dc->SetFont(base);

    wxColumn& column = columns_[col];
    int width = std::max(dc->GetTextExtent(column.GetTitle()).x, 0) + (column.IsSortable() ? 24 : 10);
    wxFont selected = base;
    for (const auto& row : rows_) {
        if (col >= row->GetItemCount())
            continue;
        const wxFont font = row->GetItemFont(col);
        const wxFont& wanted = font.IsOk() ? font : base;
        if (wanted != selected) { // selecting a font builds a native one: only on a change
            dc->SetFont(wanted);
            selected = wanted;
        }
        const int textWidth = dc->GetTextExtent(row->GetItemText(col)).x;
        width = std::max(width, (textWidth < 0 ? 0 : textWidth) + 10);
    }
    width = std::max(width, kMinColumnWidth);
    totalWidth_ += width - column.GetWidth();
    column.SetWidth(width);
}

void wxCellViewDefaultDataSource::SortRows()
{
    if (sortColumn_ < 0 || static_cast<std::size_t>(sortColumn_) >= columns_.size())
        return;
    const unsigned col = static_cast<unsigned>(sortColumn_);
    const bool ascending = sortOrder_ == 1;

    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // Each row's key is built once; comparing keys orders the rows exactly as
    // CompareNumeric / CompareNoCase order their texts.
    if (columns_[col].GetSortType() == wxColumn::kSortNumeric) {
        std::vector<long> keys(rows_.size());
        for (std::size_t r = 0; r < rows_.size(); ++r)
            keys[r] = cellview::LeadingNumber(rows_[r]->GetItemText(col));
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
        });
    } else {
        std::vector<std::wstring> keys(rows_.size());
        for (std::size_t r = 0; r < rows_.size(); ++r)
            keys[r] = cellview::NoCaseKey(rows_[r]->GetItemText(col));
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
        });
    }

    std::vector<std::unique_ptr<wxRow>> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(rows_[index]));
    rows_ = std::move(sorted);
}

void wxCellViewDefaultDataSource::NotifyChanged()
{
    if (!view_)
        return;
    view_->UpdateScrollbars();
    view_->RefreshAll();
}

void wxCellViewDefaultDataSource::NotifyContentChanged()
{
    if (view_)
        view_->Refresh();
}
