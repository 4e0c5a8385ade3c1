/*
 * Exercises the pure geometry behind the cell view: a RowLayout built from a header height and
 * per-row heights, where neighbouring rows share one border line, and the free functions that
 * hit-test rows, columns and header borders, pick the visible row band, choose a scroll unit that
 * reveals a row, place text in cells and titles, and move a keyboard selection. The row tests
 * share the ThreeRows layout and trace their numbers through it, while the others build their
 * widths or table sizes inline. Ranges from VisibleRows are half-open: first is included and last
 * is not.
 */
#include "controls/cell_view_geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace cellview;

namespace {

// Header 20; rows of 20, 30 and 10 pixels share their border lines:
// row 0 spans 21..40, row 1 40..69, row 2 69..78.
RowLayout ThreeRows()
{
    RowLayout layout;
    layout.Build(20, {20, 30, 10});
    return layout;
}

TEST(RowLayoutTest, RowsShareTheirBorderLine)
{
    const RowLayout layout = ThreeRows();
    ASSERT_EQ(layout.Count(), 3u);
    EXPECT_EQ(layout.Top(0), 21);
    EXPECT_EQ(layout.Top(1), 40);
    EXPECT_EQ(layout.Top(2), 69);
    EXPECT_EQ(layout.Height(1), 30);
    // FullHeight adds the header and the heights as given, giving 80, not the 78 that the shared
    // lines leave as the last row's bottom line.
    EXPECT_EQ(layout.FullHeight(), 20 + 20 + 30 + 10);
}

TEST(RowLayoutTest, AppendingMatchesBuildingAtOnce)
{
    RowLayout appended;
    appended.Build(20, {20});
    appended.Append(30);
    appended.Append(10);
    appended.Append(0); // counts as 1, as in Build
    RowLayout built;
    built.Build(20, {20, 30, 10, 0});
    // Append must keep the shared-line stepping and the floor of one pixel, so tops, heights and
    // full height all match a single Build of the same list.
    ASSERT_EQ(appended.Count(), built.Count());
    for (std::size_t r = 0; r < built.Count(); ++r) {
        EXPECT_EQ(appended.Top(r), built.Top(r)) << r;
        EXPECT_EQ(appended.Height(r), built.Height(r)) << r;
    }
    EXPECT_EQ(appended.FullHeight(), built.FullHeight());
}

struct RowHitCase {
    int vy;
    int row;
};
// Lets gtest print a case by its values in failure messages.
std::ostream& operator<<(std::ostream& out, const RowHitCase& c)
{
    return out << "y" << c.vy << "->row" << c.row;
}

class RowAtTest : public ::testing::TestWithParam<RowHitCase> {};

TEST_P(RowAtTest, FollowsTheSumOfHeightsLessOne)
{
    // Row r is hit while vy < 20 + (h(0) - 1) + ... + (h(r) - 1): limits 39, 68, 77.
    EXPECT_EQ(ThreeRows().RowAt(GetParam().vy), GetParam().row) << "vy " << GetParam().vy;
}

// vy 0 lies in the header yet still maps to row 0, so RowAt alone does not tell the header from
// the rows; from the last limit, 77, on it returns -1.
INSTANTIATE_TEST_SUITE_P(Rows, RowAtTest,
                         ::testing::Values(RowHitCase{0, 0}, RowHitCase{21, 0}, RowHitCase{38, 0},
                                           RowHitCase{39, 1}, RowHitCase{67, 1}, RowHitCase{68, 2},
                                           RowHitCase{76, 2}, RowHitCase{77, -1}, RowHitCase{500, -1}));

// With no rows, RowAt gives -1, FirstVisible gives 0 rather than failing, and any band is empty.
TEST(RowLayoutTest, EmptyLayoutHitsNothing)
{
    RowLayout layout;
    layout.Build(20, {});
    EXPECT_EQ(layout.RowAt(25), -1);
    EXPECT_EQ(layout.FirstVisible(0), 0u);
    EXPECT_TRUE(VisibleRows(layout, 0, 500).Empty());
}

struct VisibleCase {
    int y0;
    int height;
    std::size_t first;
    std::size_t last;
};
std::ostream& operator<<(std::ostream& out, const VisibleCase& c)
{
    return out << "y" << c.y0 << "+" << c.height << "->rows" << c.first << ".." << c.last;
}

class VisibleRowsTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleRowsTest, DrawsOnlyRowsInsideTheBand)
{
    const VisibleCase& c = GetParam();
    // The band runs from y0 through y0 + height - 1 inclusive, so a band whose last line is a
    // row's top already includes that row: 0 + 22 - 1 = 21 reaches row 0, and 41 + 29 - 1 = 69
    // reaches row 2.
    const RowRange range = VisibleRows(ThreeRows(), c.y0, c.height);
    EXPECT_EQ(range.first, c.first) << "y0 " << c.y0;
    EXPECT_EQ(range.last, c.last) << "y0 " << c.y0;
}

INSTANTIATE_TEST_SUITE_P(Bands, VisibleRowsTest,
                         ::testing::Values(VisibleCase{0, 200, 0, 3},   // everything
                                           VisibleCase{0, 21, 0, 0},    // only the header band
                                           VisibleCase{0, 22, 0, 1},    // first line of row 0
                                           VisibleCase{41, 10, 1, 2},   // inside row 1
                                           VisibleCase{41, 29, 1, 3},   // reaches row 2's top line
                                           VisibleCase{70, 5, 2, 3},    // inside the last row
                                           VisibleCase{79, 50, 3, 3})); // every row above the band

TEST(RowLayoutTest, FirstVisibleStaysCheapAndExactForManyRows)
{
    std::vector<int> heights(100000, 18);
    RowLayout layout;
    layout.Build(20, heights);
    // Row r starts at 21 + 17 r and reaches to 21 + 17 r + 17.
    EXPECT_EQ(layout.FirstVisible(21 + 17 * 50000), 49999u); // shared line of rows 49999 and 50000
    // One line lower, the shared line is behind the band, so the first visible row is 50000.
    EXPECT_EQ(layout.FirstVisible(22 + 17 * 50000), 50000u);
    // The band ends at 22 + 17 * 50000 + 169 = 21 + 17 * 50010, the top line of row 50010, so rows
    // 50000 through 50010 are in range.
    const RowRange range = VisibleRows(layout, 22 + 17 * 50000, 170);
    EXPECT_EQ(range.last - range.first, 11u); // tops 17 apart, both ends of the 170 band included
}

TEST(RowLayoutTest, HeightsBelowOneCountAsOne)
{
    RowLayout layout;
    layout.Build(10, {0, -5, 12});
    EXPECT_EQ(layout.Top(0), 11);
    EXPECT_EQ(layout.Top(1), 11);
    EXPECT_EQ(layout.Top(2), 11);
    EXPECT_EQ(layout.Height(2), 12);
}

struct OffsetCase {
    int y0;
    std::size_t covering;
};

TEST(RowLayoutTest, RowsCoveringOffsetCountsFullHeights)
{
    const RowLayout layout = ThreeRows(); // full heights 20, 30, 10
    // RowsCoveringOffset ignores the header and the shared lines and returns the smallest n whose
    // first n full heights sum to at least y0, with prefix sums 20, 50 and 80. So 20 gives 1, 21
    // needs 50 and gives 2, any y0 at or below 0 gives 0, and the answer never exceeds the row
    // count.
    const std::vector<OffsetCase> cases = {{-5, 0}, {0, 0}, {1, 1}, {20, 1}, {21, 2}, {50, 2}, {51, 3}, {999, 3}};
    for (const OffsetCase& c : cases)
        EXPECT_EQ(layout.RowsCoveringOffset(c.y0), c.covering) << "y0 " << c.y0;
}

struct FillCase {
    int y0;
    int clientHeight;
    std::size_t rows;
};

TEST(RowLayoutTest, RowsFillingClientStartsBelowHeaderAndOffset)
{
    const RowLayout layout = ThreeRows();
    // The total starts at the header plus y0 and adds full heights from row 0 on, counting rows
    // until it reaches clientHeight. For y0 30 it starts at 50; 50 + 20 = 70 is still below 71,
    // and 70 + 30 = 100 reaches it after two rows.
    const std::vector<FillCase> cases = {
        {0, 20, 0},  // the header alone fills it
        {0, 21, 1},  // 20 < 21: one row added
        {0, 40, 1},  // 20 + 20 reaches 40
        {0, 41, 2},
        {0, 70, 2},
        {0, 71, 3},
        {0, 1000, 3}, // runs out of rows
        {30, 71, 2},  // starts at 50
    };
    for (const FillCase& c : cases)
        EXPECT_EQ(layout.RowsFillingClient(c.y0, c.clientHeight), c.rows) << c.y0 << "/" << c.clientHeight;
}

struct RevealCase {
    std::size_t row;
    int currentUnit;
    int clientHeight;
    int unit;
};

TEST(RowLayoutTest, UnitToRevealScrollsAsLittleAsPossible)
{
    const RowLayout layout = ThreeRows(); // rows 21..40, 40..69, 69..78 below a 20 pixel header
    const std::vector<RevealCase> cases = {
        {0, 0, 60, 0},  // already in view
        {2, 0, 60, 2},  // below the band 21..59: bottom 78 needs y0 >= 19, so two units of 10
        {1, 5, 60, 1},  // above the band 71..109: top 40 shows from y0 = 10
        {0, 3, 60, 0},  // back to the top
        {1, 0, 40, 1},  // taller than the band: aligned at its top
        {9, 4, 60, 4},  // no such row
    };
    for (const RevealCase& c : cases)
        EXPECT_EQ(UnitToReveal(layout, c.row, c.currentUnit, 10, c.clientHeight), c.unit)
            << "row " << c.row << " from unit " << c.currentUnit;
}

struct ColumnCase {
    int vx;
    int column;
};

TEST(ColumnGeometryTest, ColumnAtUsesRightEdgesExclusive)
{
    const std::vector<int> widths = {50, 30, 20};
    // Each column owns its left edge and not its right, so 50 and 80 start the next column. Any
    // negative x counts as column 0, and an x at or past the total width 100 gives -1, as an empty
    // width list does.
    const std::vector<ColumnCase> cases = {{-3, 0}, {0, 0}, {49, 0}, {50, 1}, {79, 1}, {80, 2}, {99, 2}, {100, -1}};
    for (const ColumnCase& c : cases)
        EXPECT_EQ(ColumnAt(widths, c.vx), c.column) << "x " << c.vx;
    EXPECT_EQ(ColumnAt({}, 0), -1);
    EXPECT_EQ(ColumnLeft(widths, 0), 0);
    EXPECT_EQ(ColumnLeft(widths, 2), 80);
    // ColumnLeft sums the widths before the given column, so an index past the end yields the full
    // width 100 rather than failing.
    EXPECT_EQ(ColumnLeft(widths, 7), 100);
}

struct SpotCase {
    int vx;
    int column;
    int resizeColumn;
    bool nearBorder;
    int borderAt;
};
std::ostream& operator<<(std::ostream& out, const SpotCase& c)
{
    return out << "x" << c.vx << "->col" << c.column << "/border" << c.resizeColumn;
}

class HeaderSpotTest : public ::testing::TestWithParam<SpotCase> {};

TEST_P(HeaderSpotTest, BorderZoneReachesFivePixelsEachSide)
{
    const std::vector<int> widths = {50, 30, 20}; // borders at 50, 80, 100
    const SpotCase& c = GetParam();
    // A border is hit when x lies within five pixels of it on either side, both ends included: 45
    // and 55 hit the border at 50, while 44 and 56 do not. spot.column is still the plain column
    // under x, so 50 reports column 1 while resizing column 0, and 104, past the last column,
    // reports -1 with resize column 2; BorderAt agrees with resizeColumn in every case here.
    const HeaderSpot spot = HeaderSpotAt(widths, c.vx);
    EXPECT_EQ(spot.column, c.column) << "x " << c.vx;
    EXPECT_EQ(spot.resizeColumn, c.resizeColumn) << "x " << c.vx;
    EXPECT_EQ(spot.nearBorder, c.nearBorder) << "x " << c.vx;
    EXPECT_EQ(BorderAt(widths, c.vx), c.borderAt) << "x " << c.vx;
}

INSTANTIATE_TEST_SUITE_P(Borders, HeaderSpotTest,
                         ::testing::Values(SpotCase{10, 0, -1, false, -1}, SpotCase{44, 0, -1, false, -1},
                                           SpotCase{45, 0, 0, true, 0}, SpotCase{49, 0, 0, true, 0},
                                           SpotCase{50, 1, 0, true, 0}, SpotCase{55, 1, 0, true, 0},
                                           SpotCase{56, 1, -1, false, -1}, SpotCase{78, 1, 1, true, 1},
                                           SpotCase{104, -1, 2, true, 2}, SpotCase{105, -1, 2, true, 2},
                                           SpotCase{106, -1, -1, false, -1}));

TEST(TextOffsetTest, CellAndTitleAlignment)
{
    // cell 100 wide, text 40 wide, inset 4
    EXPECT_EQ(CellTextOffset(0, 100, 40, 4), 4);
    // Alignment 1 puts the text against the right inset, 100 - 40 - 4 = 56. Alignment 2 centres it
    // one pixel right of half the slack, 60 / 2 + 1 = 31. Any other value, such as 7, falls back
    // to the left inset.
    EXPECT_EQ(CellTextOffset(1, 100, 40, 4), 56);
    EXPECT_EQ(CellTextOffset(2, 100, 40, 4), 31);
    EXPECT_EQ(CellTextOffset(7, 100, 40, 4), 4);
    EXPECT_EQ(CellTextOffset(2, 100, 41, 4), 30); // (59 / 2) + 1 truncates

    // Titles take the last argument as the right margin, 100 - 40 - 6 = 54, and centre on half the
    // slack with no extra pixel, 30; the boolean shifts every alignment one pixel right.
    EXPECT_EQ(TitleTextOffset(0, 100, 40, false, 4, 6), 4);
    EXPECT_EQ(TitleTextOffset(0, 100, 40, true, 4, 6), 5);
    EXPECT_EQ(TitleTextOffset(1, 100, 40, false, 4, 6), 54);
    EXPECT_EQ(TitleTextOffset(1, 100, 40, true, 4, 6), 55);
    EXPECT_EQ(TitleTextOffset(2, 100, 40, false, 4, 6), 30);
    EXPECT_EQ(TitleTextOffset(2, 100, 40, true, 4, 6), 31);
}

struct MoveCase {
    const char* name;
    Selection from;
    Key key;
    int mode;
    Selection to;
    bool moved;
};

// Mode 1 moves whole rows and ignores Left and Right, while mode 0 moves cell by cell and wraps at
// the ends of rows. A selection of -1, -1 is left alone by the arrow keys, and a move that would
// leave the table reports moved as false with the selection unchanged.
TEST(MoveSelectionTest, ArrowKeysTable)
{
    constexpr int rows = 5, cols = 3;
    const std::vector<MoveCase> cases = {
        {"down moves one row", {1, 1}, Key::Down, 1, {2, 1}, true},
        {"down on the last row stays", {4, 1}, Key::Down, 1, {4, 1}, false},
        {"down without a selection does nothing", {-1, -1}, Key::Down, 1, {-1, -1}, false},
        {"up moves one row", {2, 0}, Key::Up, 1, {1, 0}, true},
        {"up on row 0 stays", {0, 2}, Key::Up, 0, {0, 2}, false},
        {"left ignored in row mode", {2, 2}, Key::Left, 1, {2, 2}, false},
        {"right ignored in row mode", {2, 0}, Key::Right, 1, {2, 0}, false},
        {"left moves one column", {2, 2}, Key::Left, 0, {2, 1}, true},
        {"left on column 0 wraps to the previous row's last column", {2, 0}, Key::Left, 0, {1, 2}, true},
        {"left on the first cell stays", {0, 0}, Key::Left, 0, {0, 0}, false},
        {"right moves one column", {2, 0}, Key::Right, 0, {2, 1}, true},
        {"right on the last column wraps to column 0 of the next row", {2, 2}, Key::Right, 0, {3, 0}, true},
        {"right on the last cell stays", {4, 2}, Key::Right, 0, {4, 2}, false},
        {"right without a selection does nothing", {-1, -1}, Key::Right, 0, {-1, -1}, false},
    };
    for (const MoveCase& c : cases) {
        const KeyMove move = MoveSelection(c.from, c.key, c.mode, rows, cols);
        EXPECT_EQ(move.moved, c.moved) << c.name;
        EXPECT_EQ(move.selection.row, c.to.row) << c.name;
        EXPECT_EQ(move.selection.column, c.to.column) << c.name;
    }
}

// With a page of 6, the page keys move six rows and clamp to the first or last row; this counts as
// a move unless the selection was already there, and the column is kept. With no selection,
// PageDown and End pick column 0 of the first and of the last row.
TEST(MoveSelectionTest, PageAndHomeEndKeysTable)
{
    constexpr int rows = 20, cols = 3, page = 6;
    const std::vector<MoveCase> cases = {
        {"page down moves a page", {2, 1}, Key::PageDown, 1, {8, 1}, true},
        {"page down stops at the last row", {17, 1}, Key::PageDown, 1, {19, 1}, true},
        {"page down on the last row stays", {19, 1}, Key::PageDown, 1, {19, 1}, false},
        {"page up moves a page", {9, 2}, Key::PageUp, 0, {3, 2}, true},
        {"page up stops at row 0", {4, 0}, Key::PageUp, 1, {0, 0}, true},
        {"page up on row 0 stays", {0, 0}, Key::PageUp, 1, {0, 0}, false},
        {"home goes to the first row", {12, 2}, Key::Home, 0, {0, 2}, true},
        {"end goes to the last row", {3, 1}, Key::End, 1, {19, 1}, true},
        {"end on the last row stays", {19, 1}, Key::End, 1, {19, 1}, false},
        {"page down without a selection selects the first row", {-1, -1}, Key::PageDown, 1, {0, 0}, true},
        {"end without a selection selects the last row", {-1, -1}, Key::End, 1, {19, 0}, true},
    };
    for (const MoveCase& c : cases) {
        const KeyMove move = MoveSelection(c.from, c.key, c.mode, rows, cols, page);
        EXPECT_EQ(move.moved, c.moved) << c.name;
        EXPECT_EQ(move.selection.row, c.to.row) << c.name;
        EXPECT_EQ(move.selection.column, c.to.column) << c.name;
    }
}

TEST(MoveSelectionTest, AnEmptyTableHasNothingToMoveTo)
{
    // With zero rows no key moves anything, whether a cell was selected or not, in either mode.
    for (Key key : {Key::Down, Key::Right, Key::PageDown, Key::PageUp, Key::Home, Key::End}) {
        EXPECT_FALSE(MoveSelection({0, 0}, key, 0, 0, 3, 5).moved) << static_cast<int>(key);
        EXPECT_FALSE(MoveSelection({-1, -1}, key, 1, 0, 3, 5).moved) << static_cast<int>(key);
    }
}

} // namespace
