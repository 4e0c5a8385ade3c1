/*
 * Exercises the default cell data source: column widths and their total, sorting by text or
 * leading number, row ids, cell access, row heights, column fitting, update nesting, and a shown
 * order chosen over stored rows. Every fixture test starts with sortable Host at 100, sortable
 * numeric Latency at 60 and unsortable Note at 80, so the total begins at 240. Indices that miss a
 * row, cell or column get defaults or are ignored; GetRow instead throws std::out_of_range.
 * Sorting and indexing act on shown rows, while column fitting measures every stored row.
 */
#include "controls/cell_view_default_data_source.h"

#include <gtest/gtest.h>
#include <wx/settings.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "controls/cell_compare.h"
#include "controls/cell_text_metrics.h"

namespace {

wxArrayString Texts(std::initializer_list<const char*> items)
{
    wxArrayString texts;
    for (const char* t : items)
        texts.Add(t);
    return texts;
}

class DefaultDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.AddColumn(wxColumn("Host", 100, 0, true));
        wxColumn latency("Latency", 60, 1, true);
        latency.SetSortType(wxColumn::kSortNumeric);
        source.AddColumn(latency);
        source.AddColumn(wxColumn("Note", 80, 0, false));
    }

    // Reads a whole column through GetRowCount and GetCellText, so the result follows the current
    // sort and shown order.
    std::vector<wxString> Column(unsigned col) const
    {
        std::vector<wxString> out;
        for (unsigned r = 0; r < source.GetRowCount(); ++r)
            out.push_back(source.GetCellText(r, col));
        return out;
    }

    wxCellViewDefaultDataSource source;
};

// Misses get fixed answers: an empty title or text, width and alignment 0, not sortable, row
// height 16, white background, black text and the default GUI font.
TEST_F(DefaultDataSourceTest, OutOfRangeAnswersAreTheDefaults)
{
    source.AddRow(Texts({"a", "1"}));
    EXPECT_EQ(source.GetColumnTitle(9), "");
    EXPECT_EQ(source.GetColumnWidth(9), 0);
    EXPECT_EQ(source.GetColumnAlignment(9), 0);
    EXPECT_FALSE(source.IsColumnSortable(9));
    EXPECT_EQ(source.GetRowHeight(9), 16);
    EXPECT_EQ(source.GetRowId(9), "");
    EXPECT_EQ(source.GetCellText(0, 2), ""); // the row has only two cells
    EXPECT_EQ(source.GetCellText(9, 0), "");
    EXPECT_EQ(source.GetCellBackgroundColour(9, 0), *wxWHITE);
    EXPECT_EQ(source.GetCellTextColour(0, 5), *wxBLACK);
    EXPECT_EQ(source.GetCellFont(9, 9), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
}

TEST_F(DefaultDataSourceTest, WidthsKeepTheTotalAndNeverGoBelowTen)
{
    // Worked sums: 100 + 60 + 80 = 240. Width 3 is raised to the minimum 10, giving 190. Column 0
    // at 150 gives 240 again, and removing it leaves 10 + 80 = 90.
    EXPECT_EQ(source.GetTotalWidth(), 240);
    source.SetColumnWidth(1, 3);
    EXPECT_EQ(source.GetColumnWidth(1), 10);
    EXPECT_EQ(source.GetTotalWidth(), 190);
    source.ResizeColumn(0, 150);
    EXPECT_EQ(source.GetTotalWidth(), 240);
    source.SetColumnWidth(7, 500); // out of range: ignored
    EXPECT_EQ(source.GetTotalWidth(), 240);
    source.RemoveColumn(0);
    EXPECT_EQ(source.GetTotalWidth(), 90);
    EXPECT_EQ(source.GetColumnCount(), 2u);
    source.RemoveColumn(5);
    EXPECT_EQ(source.GetColumnCount(), 2u);
}

TEST_F(DefaultDataSourceTest, SortNumericAndTextBothWays)
{
    for (auto t : {Texts({"beta", "10", "x"}), Texts({"ABD", "9", "y"}), Texts({"abc", "100 ms", "z"}),
                   Texts({"Gamma", "n/a", "w"})})
        source.AddRow(t);

    // Order 1 sorts ascending and 2 descending. Numerically n/a reads as 0 and 100 ms as 100, so
    // the order is n/a, 9, 10, 100 ms. The text column ignores case, which puts abc before ABD.
    source.SetSort(1, 1);
    EXPECT_EQ(Column(1), (std::vector<wxString>{"n/a", "9", "10", "100 ms"}));
    source.SetSort(1, 2);
    EXPECT_EQ(Column(1), (std::vector<wxString>{"100 ms", "10", "9", "n/a"}));
    source.SetSort(0, 1);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"abc", "ABD", "beta", "Gamma"}));
    source.SetSort(0, 2);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"Gamma", "beta", "ABD", "abc"}));
    EXPECT_EQ(source.GetSortColumn(), 0);
    EXPECT_EQ(source.GetSortOrder(), 2);
}

TEST_F(DefaultDataSourceTest, SortSettingsThatDoNotSort)
{
    for (auto t : {Texts({"b", "2", "q"}), Texts({"a", "1", "p"})})
        source.AddRow(t);
    source.SetSort(2, 1); // not sortable: nothing stored
    EXPECT_EQ(source.GetSortColumn(), -1);
    EXPECT_EQ(source.GetSortOrder(), 0);
    source.SetSort(9, 1); // out of range
    EXPECT_EQ(source.GetSortColumn(), -1);
    source.SetSort(0, 0); // stored, rows untouched
    EXPECT_EQ(source.GetSortColumn(), 0);
    EXPECT_EQ(source.GetSortOrder(), 0);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"b", "a"}));

    source.SetSort(0, 1);
    source.ClearRows(); // sort settings survive, new rows are not placed in order
    EXPECT_EQ(source.GetSortColumn(), 0);
    EXPECT_EQ(source.GetSortOrder(), 1);
    source.AddRow(Texts({"z"}));
    source.AddRow(Texts({"a"}));
    // Rows added after ClearRows keep their insertion order even though the sort settings stay;
    // the restore step in the stability test below relies on this.
    EXPECT_EQ(Column(0), (std::vector<wxString>{"z", "a"}));
}

TEST_F(DefaultDataSourceTest, ShortRowsSortAsEmptyText)
{
    source.AddRow(Texts({"m", "5"}));
    source.AddRow(Texts({}));
    source.AddRow(Texts({"a", "1"}));
    // A row with no cells reads as empty text, which sorts first, and as 0 numerically, which puts
    // it last when sorting descending below 5 and 1.
    source.SetSort(0, 1);
    EXPECT_EQ(source.GetRow(0).GetItemCount(), 0u);
    source.SetSort(1, 2);
    EXPECT_EQ(source.GetCellText(0, 1), "5");
    EXPECT_EQ(source.GetRow(2).GetItemCount(), 0u); // reads as 0
}

TEST_F(DefaultDataSourceTest, LargeSortsAgreeWithTheComparisons)
{
    // A fixed seed keeps the 2000 rows the same on every run. Names repeat in different cases and
    // include the empty name, so many ties occur.
    std::mt19937 rng(7);
    const char* names[] = {"Alpha", "alpha", "beta", "BETA", "gamma", "Delta", "", "epsilon"};
    std::uniform_int_distribution<int> pick(0, 7), number(-500, 5000);
    for (int i = 0; i < 2000; ++i) {
        wxArrayString texts;
        texts.Add(wxString(names[pick(rng)]) + wxString::Format("%d", i % 13));
        texts.Add(wxString::Format("%d ms", number(rng)));
        source.AddRow(texts);
    }
    source.SetSort(1, 1);
    // Each adjacent pair must agree with the comparison functions that define the sort:
    // non-decreasing numerically here, and non-increasing by text below.
    for (unsigned r = 1; r < source.GetRowCount(); ++r)
        ASSERT_LE(cellview::CompareNumeric(source.GetCellText(r - 1, 1), source.GetCellText(r, 1)), 0) << r;
    source.SetSort(0, 2);
    for (unsigned r = 1; r < source.GetRowCount(); ++r)
        ASSERT_GE(cellview::CompareNoCase(source.GetCellText(r - 1, 0), source.GetCellText(r, 0)), 0) << r;
    EXPECT_EQ(source.GetRowCount(), 2000u);
}

TEST_F(DefaultDataSourceTest, RowsKeepTheirIdsThroughSortsAndCopies)
{
    source.AddRow(Texts({"same"}));
    source.AddRow(Texts({"same"}));
    const wxString first = source.GetRowId(0);
    const wxString second = source.GetRowId(1);
    EXPECT_NE(first, second);

    // Copying a row keeps its id, so ids can repeat once the copy is added; FindRowById then
    // returns the first shown match.
    wxRow copy(source.GetRow(0));
    EXPECT_EQ(copy.GetId(), first);
    source.AddRow(copy);
    EXPECT_EQ(source.GetRowId(2), first);
    EXPECT_EQ(source.FindRowById(first), 0); // the first match

    source.SetSort(0, 2);
    EXPECT_GE(source.FindRowById(second), 0);
    EXPECT_EQ(source.GetRowId(static_cast<unsigned>(source.FindRowById(second))), second);
    // Lookups are exact: a different case, an extra character or an empty id finds nothing.
    EXPECT_EQ(source.FindRowById(second.Upper()), -1);
    EXPECT_EQ(source.FindRowById(second + "x"), -1);
    EXPECT_EQ(source.FindRowById(""), -1);
}

TEST_F(DefaultDataSourceTest, CellSettersIgnoreCellsOutOfRange)
{
    source.AddRow(Texts({"a", "1"}));
    source.SetCellText("b", 0, 0);
    source.SetCellBackgroundColour(*wxRED, 0, 1);
    source.SetCellTextColour(*wxBLUE, 0, 1);
    EXPECT_EQ(source.GetCellText(0, 0), "b");
    EXPECT_EQ(source.GetCellBackgroundColour(0, 1), *wxRED);
    EXPECT_EQ(source.GetCellTextColour(0, 1), *wxBLUE);

    // None of these targets exists, so none of these calls adds rows or cells.
    source.SetCellText("c", 0, 2); // the row has no third cell
    source.SetCellText("c", 4, 0);
    source.SetCellBackgroundColour(*wxRED, 3, 0);
    source.SetCellFont(*wxITALIC_FONT, 0, 7);
    EXPECT_EQ(source.GetCellText(0, 2), "");
    EXPECT_EQ(source.GetRowCount(), 1u);
    EXPECT_EQ(source.GetRow(0).GetItemCount(), 2u);
    EXPECT_THROW(source.GetRow(1), std::out_of_range);

    source.RemoveRow(5);
    EXPECT_EQ(source.GetRowCount(), 1u);
    source.RemoveRow(0);
    EXPECT_EQ(source.GetRowCount(), 0u);
}

TEST_F(DefaultDataSourceTest, HeightsFollowTheTallestText)
{
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    source.AddRow(Texts({"Ag", "1"}));
    // Row height is 4 plus the tallest text, each text measured in its own cell's font.
    EXPECT_EQ(source.GetRowHeight(0), 4 + cellview::TextHeight(normal, "Ag"));

    const wxFont big = normal.Scaled(2.0f);
    source.SetCellFont(big, 0, 1);
    EXPECT_EQ(source.GetRowHeight(0), 4 + cellview::TextHeight(normal, "Ag")); // not until recalculated
    source.RecalcRowHeights();
    EXPECT_EQ(source.GetRowHeight(0), 4 + cellview::TextHeight(big, "1"));
    EXPECT_GT(source.GetRowHeight(0), 4 + cellview::TextHeight(normal, "Ag"));

    // A default row starts at 16 and, with no cells to measure, recalculates to the bare padding
    // of 4.
    wxRow empty;
    EXPECT_EQ(empty.GetHeight(), 16);
    empty.RecalcHeight();
    EXPECT_EQ(empty.GetHeight(), 4);
    // An empty text measures the character height + 4.
    wxRow blank(Texts({""}));
    EXPECT_EQ(blank.GetHeight(), 4 + cellview::TextHeight(normal, ""));
}

TEST_F(DefaultDataSourceTest, AutoSizeFitsTitleOrWidestCell)
{
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    source.AddRow(Texts({"a", "1", "a much longer note than its title"}));
    source.AddRow(Texts({"bb", "22", "x"}));
    source.AutoSizeColumn(2);
    // Fitting takes the wider of the title and the cells, plus 10. A sortable column's title gets
    // 24 instead, to leave room for the sort mark, and an untitled column with no rows shrinks to
    // 10.
    EXPECT_EQ(source.GetColumnWidth(2), cellview::TextWidth(normal, "a much longer note than its title") + 10);
    source.AutoSizeColumn(0); // sortable: the title gets room for the sort mark
    EXPECT_EQ(source.GetColumnWidth(0), cellview::TextWidth(normal, "Host") + 24);
    int total = 0;
    for (unsigned c = 0; c < source.GetColumnCount(); ++c)
        total += source.GetColumnWidth(c);
    // Fitting one column must also update the stored total.
    EXPECT_EQ(source.GetTotalWidth(), total);

    wxCellViewDefaultDataSource tiny;
    tiny.AddColumn(wxColumn("", 64));
    tiny.AutoSizeColumn(0);
    EXPECT_EQ(tiny.GetColumnWidth(0), 10);
}

TEST_F(DefaultDataSourceTest, SortsKeepTiesInTheirOrderBothWays)
{
    // Enough rows that an unstable sort reorders ties; the note column holds
    // each row's position before sorting.
    const char* keys[] = {"beta", "Alpha", "gamma", "ALPHA"};
    // With four keys, Alpha and ALPHA tie when case is ignored. A third of the rows read 7 and the
    // rest read 12, so both columns have long runs of ties.
    for (int i = 0; i < 300; ++i)
        source.AddRow(Texts({keys[i % 4], i % 3 == 0 ? "7 ms" : "12", ""}));
    for (unsigned r = 0; r < source.GetRowCount(); ++r)
        source.SetCellText(wxString::Format("%u", r), r, 2);
    auto before = [&](unsigned r) { return wxAtoi(source.GetCellText(r, 2)); };

    struct Case {
        unsigned col;
        int order;
    };
    for (const Case& c : {Case{0, 1}, Case{0, 2}, Case{1, 1}, Case{1, 2}}) {
        SCOPED_TRACE(testing::Message() << "column " << c.col << " order " << c.order);
        source.SetSort(c.col, c.order);
        for (unsigned r = 1; r < source.GetRowCount(); ++r) {
            const int cmp = c.col == 0 ? cellview::CompareNoCase(source.GetCellText(r - 1, 0), source.GetCellText(r, 0))
                                       : cellview::CompareNumeric(source.GetCellText(r - 1, 1), source.GetCellText(r, 1));
            if (c.order == 1) {
                ASSERT_LE(cmp, 0) << r;
            } else {
                ASSERT_GE(cmp, 0) << r;
            }
            // Ties must keep their original relative order in both directions, so a descending
            // sort must not simply reverse an ascending one.
            if (cmp == 0) {
                ASSERT_LT(before(r - 1), before(r)) << "ties swapped at row " << r;
            }
        }
        // The next case starts from the original order again.
        std::vector<std::unique_ptr<wxRow>> rows;
        // Restoring works because ClearRows keeps the sort settings while AddRow appends without
        // sorting; the copies are put in order of their recorded positions first.
        for (unsigned r = 0; r < source.GetRowCount(); ++r)
            rows.push_back(std::make_unique<wxRow>(source.GetRow(r)));
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return wxAtoi(a->GetItemText(2)) < wxAtoi(b->GetItemText(2));
        });
        source.ClearRows();
        for (const auto& row : rows)
            source.AddRow(*row);
    }
}

TEST_F(DefaultDataSourceTest, OwnersGiveRowsTheirOwnIds)
{
    // Rows given an id keep it, and the third row gets a generated one beginning with row_. After
    // sorting by latency, the row with 1 is row 0 and the row with 3 is row 2, and the ids move
    // with them.
    source.AddRow(Texts({"gw.example.net", "3"}), "gw.example.net");
    source.AddRow(Texts({"db.example.net", "1"}), "db.example.net");
    source.AddRow(Texts({"no id", "2"}));
    EXPECT_EQ(source.GetRowId(0), "gw.example.net");
    EXPECT_EQ(source.GetRowId(1), "db.example.net");
    EXPECT_TRUE(source.GetRowId(2).StartsWith("row_"));
    source.SetSort(1, 1);
    EXPECT_EQ(source.FindRowById("db.example.net"), 0);
    EXPECT_EQ(source.FindRowById("gw.example.net"), 2);

    wxRow row(Texts({"x"}));
    row.SetId("web.example.net");
    EXPECT_EQ(row.GetId(), "web.example.net");
    EXPECT_EQ(wxRow(row).GetId(), "web.example.net");
}

TEST_F(DefaultDataSourceTest, UnbalancedEndUpdateIsHarmless)
{
    // An EndUpdate with no open BeginUpdate leaves no debt: two later BeginUpdate calls still need
    // exactly two EndUpdate calls.
    source.EndUpdate();
    EXPECT_FALSE(source.IsUpdating());
    source.BeginUpdate();
    source.BeginUpdate();
    source.EndUpdate();
    EXPECT_TRUE(source.IsUpdating());
    source.EndUpdate();
    EXPECT_FALSE(source.IsUpdating());
}

// Column fitting keeps what it measured; every way a cell can change must
// still reach the fitted width.
TEST_F(DefaultDataSourceTest, FittedWidthsFollowEveryChangeOfTheCells)
{
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    auto fit = [&](const wxString& widest) { return cellview::TextWidth(normal, widest) + 10; };
    const wxString wide = "a note much wider than its title";
    const wxString wider = "a note that is wider still than the wide one";
    for (int i = 0; i < 20; ++i)
        source.AddRow(Texts({"h", "1", "x"}));
    source.AutoSizeColumns();
    // Note is not sortable, so its fit is its title plus 10 with no room for a sort mark, while
    // each of its cells holds only x.
    const int titleOnly = cellview::TextWidth(normal, "Note") + 10;
    EXPECT_EQ(source.GetColumnWidth(2), titleOnly);

    struct Step {
        const char* what;
        std::function<void()> change;
        int width;
    };
    // Each step is followed by AutoSizeColumns. When the widest cell shrinks or is removed, the
    // width must fall back to the next widest, so remembering only a maximum would fail. Row 20 is
    // the wide row added one step earlier, after the 20 starting rows. Edits made through GetRow
    // and added copies must be noticed too, and once row 7 turns to z no wide note is left, so
    // only the title counts.
    const std::vector<Step> steps = {
        {"a cell grows", [&] { source.SetCellText(wide, 7, 2); }, fit(wide)},
        {"another grows further", [&] { source.SetCellText(wider, 3, 2); }, fit(wider)},
        {"the widest shrinks", [&] { source.SetCellText("y", 3, 2); }, fit(wide)},
        {"a wide row is added", [&] { source.AddRow(Texts({"h", "1", wider})); }, fit(wider)},
        {"the widest row is removed", [&] { source.RemoveRow(20); }, fit(wide)},
        {"a larger font", [&] { source.SetCellFont(normal.Scaled(2.0f), 7, 2); },
         cellview::TextWidth(normal.Scaled(2.0f), wide) + 10},
        {"the font back", [&] { source.SetCellFont(normal, 7, 2); }, fit(wide)},
        {"edited through the row itself", [&] { source.GetRow(7).SetItemText("z", 2); }, titleOnly},
        {"a copied row", [&] { source.AddRow(wxRow(Texts({"h", "1", wider}))); }, fit(wider)},
        {"all rows cleared", [&] { source.ClearRows(); }, titleOnly},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        source.AutoSizeColumns();
        EXPECT_EQ(source.GetColumnWidth(2), step.width);
        int total = 0;
        for (unsigned c = 0; c < source.GetColumnCount(); ++c)
            total += source.GetColumnWidth(c);
        EXPECT_EQ(source.GetTotalWidth(), total);
    }
}

// A filtering list keeps every row stored and shows some of them in its own
// order: the shown rows are the ones every index of the interface means.
TEST_F(DefaultDataSourceTest, ShownRowsAreAChosenOrderOfTheStoredOnes)
{
    // Each row gets an explicit id made from its host letter. FindRowById looks only at shown
    // rows, so the hidden b row is not found.
    for (const char* host : {"a", "b", "c", "d", "e"})
        source.AddRow(Texts({host, "1", "x"}), wxString("id-") + host);
    const wxString idC = source.GetRowId(2);
    // Index 9 is dropped, leaving stored rows 4, 2 and 0 shown as e, c and a; shown row 1 is
    // stored row 2.
    source.SetRowOrder({4, 2, 9, 0}); // 9 is not a stored row
    EXPECT_EQ(source.GetStoredRowCount(), 5u);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"e", "c", "a"}));
    EXPECT_EQ(source.GetStoredIndex(1), 2u);
    EXPECT_EQ(source.FindRowById(idC), 1);
    EXPECT_EQ(source.FindRowById("id-b"), -1); // stored, but not shown

    // Shown cells and stored cells are the same cells.
    source.SetCellText("c2", 1, 1);
    EXPECT_EQ(source.GetStoredCellText(2, 1), "c2");
    source.SetStoredCellText("b2", 1, 1);
    source.SetStoredCellBackgroundColour(*wxRED, 4, 0);
    source.SetStoredCellTextColour(*wxBLUE, 4, 0);
    EXPECT_EQ(source.GetCellBackgroundColour(0, 0), *wxRED);
    EXPECT_EQ(source.GetCellTextColour(0, 0), *wxBLUE);
    source.SetStoredCellText("x", 7, 0); // out of range: ignored
    EXPECT_EQ(source.GetStoredCellText(7, 0), "");

    // Sorting orders the shown rows only; a hidden row shows again as it was changed.
    source.SetSort(0, 1);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"a", "c", "e"}));
    // Shown rows b and d are stored rows 1 and 3, and b shows the b2 written while it was hidden.
    source.SetRowOrder({1, 3});
    EXPECT_EQ(Column(0), (std::vector<wxString>{"b", "d"}));
    EXPECT_EQ(source.GetCellText(0, 1), "b2");

    // Removing a shown row renumbers the stored rows after it.
    source.RemoveRow(0);
    EXPECT_EQ(source.GetStoredRowCount(), 4u);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"d"}));
    // Shown row 0 was stored row 1, b. After removing it, d moves from stored index 3 to 2.
    EXPECT_EQ(source.GetStoredIndex(0), 2u);
    source.SetRowOrder({0, 1, 2, 3});
    EXPECT_EQ(Column(0), (std::vector<wxString>{"a", "c", "d", "e"}));
    EXPECT_EQ(source.GetCellText(1, 1), "c2");
}

// The columns fit every stored row, so they keep their widths while a filter
// hides and shows rows.
TEST_F(DefaultDataSourceTest, ColumnsFitHiddenRowsToo)
{
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxString wide = "a note much wider than its title";
    source.AddRow(Texts({"h", "1", "x"}));
    source.AddRow(Texts({"h", "1", wide}));
    // Row 1 is hidden, yet fitting still measures its wide note, and later its larger font.
    source.SetRowOrder({0});
    source.AutoSizeColumns();
    EXPECT_EQ(source.GetColumnWidth(2), cellview::TextWidth(normal, wide) + 10);
    source.SetStoredCellFont(normal.Scaled(2.0f), 1, 2);
    source.AutoSizeColumns();
    EXPECT_EQ(source.GetColumnWidth(2), cellview::TextWidth(normal.Scaled(2.0f), wide) + 10);
    source.SetRowOrder({1});
    const int before = source.GetRowHeight(0);
    // Recalculating stored row 1 raises the height of shown row 0, which is the same row, and
    // leaves the fitted width unchanged.
    source.RecalcStoredRowHeight(1);
    EXPECT_GT(source.GetRowHeight(0), before);
    EXPECT_EQ(source.GetColumnWidth(2), cellview::TextWidth(normal.Scaled(2.0f), wide) + 10);
}

TEST(ColumnTest, WidthZeroFitsTheTitle)
{
    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // Width 0 means fit the title plus 10, or 64 when the title is empty. A default column is 64
    // wide, with alignment 0, not sortable and sort type 0.
    EXPECT_EQ(wxColumn("Service", 0).GetWidth(), cellview::TextWidth(normal, "Service") + 10);
    EXPECT_EQ(wxColumn("", 0).GetWidth(), 64);
    EXPECT_EQ(wxColumn("Service", 33).GetWidth(), 33);
    const wxColumn plain;
    EXPECT_EQ(plain.GetWidth(), 64);
    EXPECT_EQ(plain.GetAlignment(), 0);
    EXPECT_FALSE(plain.IsSortable());
    EXPECT_EQ(plain.GetSortType(), 0);
}

} // namespace
