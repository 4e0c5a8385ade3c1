/*
 * Measures text widths for list columns and sets column widths from them, through one cache keyed
 * by font plus text. fitAll walks every column's title and cells, and widen grows one column for
 * one new text. Both go through textWidth, so a text already measured in the same font costs only
 * a map lookup.
 */
#include "ui/column_fitter.h"

#include <algorithm>

#include "controls/cell_text_metrics.h"
#include "controls/cell_view_default_data_source.h"

namespace {
constexpr int kCellPadding = 10;
constexpr int kSortMark = 14;
constexpr int kMinWidth = 10;
} // namespace

// The key is the font's native description, a separator character, then the text, so equal texts
// in different fonts stay apart. The description is rebuilt only when the font differs from the
// last one seen; an empty key forces it on the first call.
int ColumnFitter::textWidth(const wxString& text, const wxFont& font)
{
    // Cells share a few font objects: the description of the last one is kept.
    if (!lastFont_.IsSameAs(font) || lastFontKey_.empty()) {
        lastFont_ = font;
        lastFontKey_ = font.GetNativeFontInfoDesc().ToStdWstring() + L'\x1f';
    }
    std::wstring key = lastFontKey_;
    key += text.ToStdWstring();
    if (const auto it = widths_.find(key); it != widths_.end())
        return it->second;
    // A full cache is emptied whole, not trimmed; later measurements refill it.
    if (widths_.size() >= kMaxRemembered)
        widths_.clear();
    // A negative measurement counts as zero.
    const int width = std::max(cellview::TextWidth(font, text), 0);
    widths_.emplace(std::move(key), width);
    return width;
}

void ColumnFitter::fitAll(wxCellViewDefaultDataSource& source, const wxFont& baseFont)
{
    for (unsigned col = 0; col < source.GetColumnCount(); ++col) {
        // Starts from the title plus padding, and room for the sort mark when sortable: a 60-pixel
        // title in a sortable column gives 60 + 10 + 14 = 84.
        int width = textWidth(source.GetColumnTitle(col), baseFont) + kCellPadding +
                    (source.IsColumnSortable(col) ? kSortMark : 0);
        for (unsigned row = 0; row < source.GetRowCount(); ++row) {
            const wxFont font = source.GetCellFont(row, col);
            width = std::max(width, textWidth(source.GetCellText(row, col),
                                              font.IsOk() ? font : baseFont) +
                                        kCellPadding);
        }
        width = std::max(width, kMinWidth);
        if (width != source.GetColumnWidth(col))
            source.SetColumnWidth(col, width);
    }
}

bool ColumnFitter::widen(wxCellViewDefaultDataSource& source, unsigned col, const wxString& text,
                         const wxFont& font)
{
    const int needed = textWidth(text, font) + kCellPadding;
    // An out-of-range column is left alone and reports false.
    if (col >= source.GetColumnCount() || needed <= source.GetColumnWidth(col))
        return false;
    source.SetColumnWidth(col, needed);
    return true;
}
