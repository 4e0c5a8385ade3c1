#pragma once
// Geometry of the cell view as plain functions over widths and heights, so the
// paint code, the mouse handlers and the tests share one set of rules and none
// of them needs a window.
#include <cstddef>
#include <vector>

namespace cellview {

/// Vertical placement of the rows in virtual coordinates. Neighbouring rows
/// share one pixel line: row 0 starts at header + 1 and every further row
/// starts at the previous top + height - 1. Built once per change of the rows,
/// it answers every lookup by binary search, so painting and hit testing cost
/// the same for a thousand rows as for a million.
class RowLayout {
public:
    RowLayout() = default;

    /// Rebuilds from the header height and the row heights. Heights below 1
    /// count as 1 so that row tops never go backwards.
    void Build(int headerHeight, const std::vector<int>& heights);
    /// Adds one row below the last (same rule as Build).
    void Append(int height);

    std::size_t Count() const { return tops_.empty() ? 0 : tops_.size() - 1; }
    int HeaderHeight() const { return header_; }
    /// Virtual y of the row's first pixel line.
    int Top(std::size_t row) const { return tops_[row]; }
    /// Height of the row, its shared lines included.
    int Height(std::size_t row) const { return tops_[row + 1] - tops_[row] + 1; }
    /// Header height plus the full heights of all rows (the extent the scroll bars cover).
    int FullHeight() const { return full_; }

    /// First row whose band reaches below the virtual y y0, i.e. the first row
    /// a view starting at y0 draws; Count() when every row lies above y0.
    std::size_t FirstVisible(int y0) const;

    /// Row under the virtual y: the first r with vy < header + (h(0) - 1) + ... + (h(r) - 1);
    /// -1 when there is none.
    int RowAt(int vy) const;

    /// Number of leading rows whose full heights add up to at least y0 (0 for y0 <= 0):
    /// a selection above that count has left the top of the view.
    std::size_t RowsCoveringOffset(int y0) const;

    /// Rows counted while the band from y0 + header down to clientHeight fills with full heights.
    std::size_t RowsFillingClient(int y0, int clientHeight) const;

private:
    int header_ = 0;
    int full_ = 0;
    std::vector<int> tops_; // Count() + 1 entries; the last is where a further row would start
};

/// Vertical scroll position, in units of pixelsPerUnit, that shows the whole
/// row in the band between the header and the bottom of the client area,
/// moving as little as possible from currentUnit (which it returns when the
/// row is already in view). A row taller than the band is aligned at its top.
int UnitToReveal(const RowLayout& layout, std::size_t row, int currentUnit, int pixelsPerUnit, int clientHeight);

/// Rows [first, last) a paint must draw for the virtual band [y0, y0 + height).
struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool Empty() const { return first >= last; }
};
RowRange VisibleRows(const RowLayout& layout, int y0, int height);

/// Column under the virtual x: the first c with vx < w(0) + ... + w(c); -1 when none.
int ColumnAt(const std::vector<int>& widths, int vx);

/// Left edge of a column (sum of the widths before it).
int ColumnLeft(const std::vector<int>& widths, std::size_t col);

/// Horizontal distance within which a column border counts as under the
/// mouse: |right - x| < kBorderZone, so five pixels to either side.
constexpr int kBorderZone = 6;

/// What lies under the mouse on the header, by walking the columns from the left
/// until the first one whose right edge is beyond x.
struct HeaderSpot {
    int column = -1;        ///< column under x, -1 right of every column
    int resizeColumn = -1;  ///< last column passed whose right border is near x
    bool nearBorder = false; ///< some border passed so far is near x
};
HeaderSpot HeaderSpotAt(const std::vector<int>& widths, int vx, int zone = kBorderZone);

/// First column whose right border is near x (the border a double click fits); -1 when none.
int BorderAt(const std::vector<int>& widths, int vx, int zone = kBorderZone);

/// Where a cell text starts inside its cell: alignment 1 right, 2 centre, otherwise left.
/// pad is the text inset (4 at the normal scale).
int CellTextOffset(int alignment, int cellWidth, int textWidth, int pad);

/// Where a header title starts inside its column; a pressed title moves one pixel right.
/// leftPad is 4 and rightPad 6 at the normal scale.
int TitleTextOffset(int alignment, int columnWidth, int textWidth, bool pressed, int leftPad, int rightPad);

/// Selection moves of the arrow, page and Home / End keys.
enum class Key { Left, Up, Right, Down, PageUp, PageDown, Home, End };
struct Selection {
    int row = -1;
    int column = -1;
};
/// New selection after a key; moved is false when nothing changes.
/// Left and right act only in cell mode (0); the others in every mode. Page
/// keys move by page rows, stopping at the first and last row; Home and End go
/// there. Without a selected row the page keys and Home select the first row,
/// End the last; the arrows do nothing.
struct KeyMove {
    Selection selection;
    bool moved = false;
};
KeyMove MoveSelection(Selection current, Key key, int selectionMode, int rows, int cols, int page = 1);

} // namespace cellview
