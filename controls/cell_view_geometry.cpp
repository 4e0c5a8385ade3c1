/*
 * Implements the cell view's geometry over plain vectors of widths and heights. RowLayout stores
 * one top per row plus an end entry; FirstVisible, RowAt and the two prefix counts binary-search
 * those tops, and UnitToReveal and VisibleRows build on them. Column lookups sum widths from the
 * left, and MoveSelection maps a key to a new selection.
 */
#include "controls/cell_view_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace cellview {

void RowLayout::Build(int headerHeight, const std::vector<int>& heights)
{
    header_ = headerHeight;
    tops_.resize(heights.size() + 1);
    // Example: header 20 and heights {10, 12} give tops {21, 30, 41} and full height 42.
    int top = headerHeight + 1;
    int full = headerHeight;
    for (std::size_t r = 0; r < heights.size(); ++r) {
        // The clamp keeps tops non-decreasing, which the binary searches rely on.
        const int h = std::max(heights[r], 1);
        tops_[r] = top;
        top += h - 1;
        full += h;
    }
    tops_[heights.size()] = top;
    full_ = full;
}

void RowLayout::Append(int height)
{
    // A layout never built first gets its end entry at header + 1, so back() exists.
    if (tops_.empty())
        Build(header_, {});
    const int h = std::max(height, 1);
    tops_.push_back(tops_.back() + h - 1);
    full_ += h;
}

std::size_t RowLayout::FirstVisible(int y0) const
{
    // Row r reaches below y0 when y0 < top(r) + h(r) = top(r + 1) + 1.
    if (Count() == 0)
        return 0;
    // With tops {21, 30, 41}: y0 30 gives row 0, y0 31 gives row 1, y0 50 gives Count().
    auto it = std::lower_bound(tops_.begin() + 1, tops_.end(), y0);
    return static_cast<std::size_t>(it - (tops_.begin() + 1));
}

int RowLayout::RowAt(int vy) const
{
    // header + (h(0) - 1) + ... + (h(r) - 1) is top(r + 1) - 1.
    if (Count() == 0)
        return -1;
    // With tops {21, 30, 41}: vy 28 gives row 0, vy 29 gives row 1, vy 40 gives -1.
    auto it = std::upper_bound(tops_.begin() + 1, tops_.end(), vy + 1);
    if (it == tops_.end())
        return -1;
    return static_cast<int>(it - (tops_.begin() + 1));
}

namespace {
// Smallest k in [0, count] with header-free full-height prefix sum(k) >= target,
// where sum(k) = h(0) + ... + h(k - 1); count when no prefix reaches it.
template <class Prefix>
std::size_t FirstPrefixReaching(std::size_t count, int target, Prefix sum)
{
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (sum(mid) >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}
} // namespace

std::size_t RowLayout::RowsCoveringOffset(int y0) const
{
    if (y0 <= 0)
        return 0;
    const int base = header_ + 1;
    // top(k) - (header + 1) sums the first k heights each less one; adding k restores the full
    // heights. Heights {10, 12}: sum(1) is 10, sum(2) is 22, so y0 15 gives 2.
    auto sum = [&](std::size_t k) { return tops_[k] - base + static_cast<int>(k); };
    return FirstPrefixReaching(Count(), y0, sum);
}

std::size_t RowLayout::RowsFillingClient(int y0, int clientHeight) const
{
    // Header 20, client 40 and y0 0 leave a target of 20, first reached by sum(2) = 22 with
    // heights {10, 12}, giving 2.
    const int start = y0 + header_;
    if (start >= clientHeight)
        return 0;
    const int base = header_ + 1;
    auto sum = [&](std::size_t k) { return tops_[k] - base + static_cast<int>(k); };
    return FirstPrefixReaching(Count(), clientHeight - start, sum);
}

int UnitToReveal(const RowLayout& layout, std::size_t row, int currentUnit, int pixelsPerUnit, int clientHeight)
{
    if (row >= layout.Count() || pixelsPerUnit <= 0)
        return currentUnit;
    // Example: 10 pixels per unit, header 20, client 100, unit 0, a row at top 121 of height 30:
    // bottom 150 > 99, so need 51 rounds up to unit 6, below revealTop 10.
    const int y0 = currentUnit * pixelsPerUnit;
    const int top = layout.Top(row);
    const int bottom = top + layout.Height(row) - 1;
    const int firstVisible = y0 + layout.HeaderHeight() + 1; // below the header band
    const int lastVisible = y0 + clientHeight - 1;
    // Rounded down, so the row's top lands at or below the line under the header.
    const int revealTop = std::max((top - layout.HeaderHeight() - 1) / pixelsPerUnit, 0);
    if (top < firstVisible)
        return revealTop;
    if (bottom > lastVisible) {
        const int need = bottom - clientHeight + 1;
        const int unit = (need + pixelsPerUnit - 1) / pixelsPerUnit;
        return std::min(unit, revealTop); // never push the row's top under the header
    }
    return currentUnit;
}

RowRange VisibleRows(const RowLayout& layout, int y0, int height)
{
    RowRange range;
    range.first = layout.FirstVisible(y0);
    range.last = range.first;
    const int bottom = y0 + height - 1;
    // Rows are drawn while their top is inside the band; tops only grow.
    while (range.last < layout.Count() && layout.Top(range.last) <= bottom)
        ++range.last;
    return range;
}

int ColumnAt(const std::vector<int>& widths, int vx)
{
    int right = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        // Widths {50, 80}: vx 49 gives 0, vx 50 gives 1, vx 130 gives -1.
        right += widths[c];
        if (vx < right)
            return static_cast<int>(c);
    }
    return -1;
}

int ColumnLeft(const std::vector<int>& widths, std::size_t col)
{
    int left = 0;
    for (std::size_t c = 0; c < col && c < widths.size(); ++c)
        left += widths[c];
    return left;
}

HeaderSpot HeaderSpotAt(const std::vector<int>& widths, int vx, int zone)
{
    HeaderSpot spot;
    int right = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        right += widths[c];
        // Checked before the break, so the column under x can report its own right border. Widths
        // {50, 80}: vx 53 gives column 1 with resizeColumn 0; vx 133 gives column -1 with
        // resizeColumn 1.
        if (std::abs(right - vx) < zone) {
            spot.resizeColumn = static_cast<int>(c);
            spot.nearBorder = true;
        }
        if (vx < right) {
            spot.column = static_cast<int>(c);
            break;
        }
    }
    return spot;
}

int BorderAt(const std::vector<int>& widths, int vx, int zone)
{
    int right = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        right += widths[c];
        // The first border in the zone wins, while HeaderSpotAt keeps the last one passed.
        if (std::abs(right - vx) < zone)
            return static_cast<int>(c);
    }
    return -1;
}

int CellTextOffset(int alignment, int cellWidth, int textWidth, int pad)
{
    switch (alignment) {
    // Cell 100, text 40, pad 4: right gives 56, centre 31, left 4.
    case 1:
        return cellWidth - textWidth - pad;
    case 2:
        return (cellWidth - textWidth) / 2 + 1;
    default:
        return pad;
    }
}

int TitleTextOffset(int alignment, int columnWidth, int textWidth, bool pressed, int leftPad, int rightPad)
{
    const int shift = pressed ? 1 : 0;
    switch (alignment) {
    // Column 100, text 40, pads 4 and 6: right gives 54, centre 30, left 4; pressed adds 1 to
    // each.
    case 1:
        return columnWidth - textWidth - rightPad + shift;
    case 2:
        return (columnWidth - textWidth - 1) / 2 + 1 + shift;
    default:
        return leftPad + shift;
    }
}

KeyMove MoveSelection(Selection current, Key key, int selectionMode, int rows, int cols, int page)
{
    // "Unsigned" comparisons: a missing selection (-1) counts as the largest value,
    // so down and right do nothing without one.
    auto lessUnsigned = [](int a, int b) { return static_cast<unsigned>(a) < static_cast<unsigned>(b); };
    // Every early return reports the unchanged selection with moved false.
    KeyMove move{current, false};
    Selection& s = move.selection;
    // With nothing to move onto, a forward move would leave the table.
    if ((key == Key::Down || key == Key::Right) && (rows <= 0 || cols <= 0))
        return move;
    if (key == Key::PageUp || key == Key::PageDown || key == Key::Home || key == Key::End) {
        if (rows <= 0)
            return move;
        // Home, and the page keys without a selected row, land on row 0.
        int row = 0;
        if (key == Key::End)
            row = rows - 1;
        else if (key == Key::PageDown && s.row >= 0)
            row = std::min(s.row + std::max(page, 1), rows - 1);
        else if (key == Key::PageUp && s.row >= 0)
            row = std::max(s.row - std::max(page, 1), 0);
        if (row == s.row)
            return move;
        s.row = row;
        // A row move without a selected column selects column 0.
        if (s.column < 0)
            s.column = 0;
        move.moved = true;
        return move;
    }
    switch (key) {
    case Key::Left:
        if (selectionMode != 0)
            return move;
        // Left wraps to the last column of the row above; at the first cell or without a selection
        // it stays.
        if (s.column >= 1) {
            --s.column;
        } else if (s.row >= 1) {
            --s.row;
            s.column = cols - 1;
        } else {
            return move;
        }
        break;
    case Key::Up:
        if (s.row < 1)
            return move;
        --s.row;
        break;
    case Key::Right:
        if (selectionMode != 0)
            return move;
        // Compared unsigned, a column of -1 fails, so with a row selected Right goes to column 0
        // of the next row; with 3 columns, (2, 2) goes to (3, 0).
        if (lessUnsigned(s.column, cols - 1)) {
            ++s.column;
        } else if (lessUnsigned(s.row, rows - 1)) {
            s.column = 0;
            ++s.row;
        } else {
            return move;
        }
        break;
    case Key::Down:
        if (!lessUnsigned(s.row, rows - 1))
            return move;
        ++s.row;
        break;
    default:
        return move;
    }
    move.moved = true;
    return move;
}

} // namespace cellview
