// Behaviour of the cell view under simulated mouse and keyboard input.
#include "controls/cell_view.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "tests/controls/cell_view_test_frame.h"

namespace {

using testsupport::WaitFor;

// Every test calls Build with a row count, and sometimes a frame size, before using view, source
// or sim; as the checks below show, the host, latency and note columns start 120, 80 and 90 pixels
// wide.
class CellViewBehaviourTest : public CellViewFrameTest {};

TEST_F(CellViewBehaviourTest, HeaderClicksSortAndToggle)
{
    Build(40);
    // sorted gains one entry per sort event, as the expected counts in the click table show.
    std::vector<int>& sorted = Record(wxEVT_CELLVIEW_SORTED);
    struct Click {
        int column;
        int sortColumn;
        int order;
        std::size_t events;
    };
    const std::vector<Click> clicks = {
        {kLatency, kLatency, 1, 1}, // first click sorts ascending
        {kLatency, kLatency, 2, 2}, // second toggles to descending
        {kLatency, kLatency, 1, 3}, // and back
        {kHost, kHost, 1, 4},       // another sortable title starts ascending
        {kNote, kHost, 1, 4},       // a title that cannot sort only presses
    };
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const Click& c = clicks[i];
        // Alternate between two spots far apart, so that quick clicks never make a double click.
        const int w = view->GetColumnWidth(c.column);
        const int left = ColumnRight(c.column) - w;
        sim.MouseMove(HeaderPoint(left + (i % 2 ? 3 * w / 4 : w / 4)));
        sim.MouseClick();
        // Waiting for the pressed column to clear as well means the header has handled the button
        // release before the next click starts.
        ASSERT_TRUE(WaitFor([&] { return sorted.size() == c.events && view->GetHeader()->GetPressedColumn() == -1; }))
            << "click " << i << " on column " << c.column;
        EXPECT_EQ(source->GetSortColumn(), c.sortColumn);
        EXPECT_EQ(source->GetSortOrder(), c.order);
    }
    testsupport::Pump();
    // After pumping the queue, no late event has arrived: the click on the note title added none,
    // four sorts remain, and the host sort is still ascending with host-000 first.
    EXPECT_EQ(sorted.size(), 4u);
    EXPECT_EQ(source->GetCellText(0, kHost), "host-000");
}

TEST_F(CellViewBehaviourTest, HeaderAndCellsFollowAHorizontalScroll)
{
    Build(40, wxSize(240, 300)); // 290 pixels of columns in a narrower view
    ASSERT_LT(view->GetClientSize().x, source->GetTotalWidth());
    // Horizontal scroll units here are single pixels, so unit 40 is a 40 pixel offset.
    view->Scroll(40, -1);
    ASSERT_EQ(view->GetVirtualOffset().x, 40);
    EXPECT_EQ(view->GetHeader()->GetPosition(), wxPoint(0, 0)); // scrolling never moves the header

    // Latency spans virtual x 120..199: on screen it now starts at client x 80.
    sim.MouseMove(HeaderPoint(ColumnRight(kLatency) - 20));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return source->GetSortColumn() == kLatency; }));

    sim.MouseMove(CellPoint(6, kNote, 10));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 6; }));
    EXPECT_EQ(view->GetSelectedColumn(), kNote);
    testsupport::SaveScreenshot(testsupport::GrabClientArea(frame), "cell_view_scrolled_sideways");
}

TEST_F(CellViewBehaviourTest, SelectionFollowsItsRowThroughASort)
{
    Build(40);
    sim.MouseMove(CellPoint(5, kHost));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 5; }));
    // The row id, unlike the row index, stays with the data through a sort, so the check after
    // sorting by latency compares ids and host text.
    const wxString id = view->GetSelectedRowId();
    EXPECT_EQ(id, source->GetRowId(5));
    const wxString host = source->GetCellText(5, kHost);

    sim.MouseMove(HeaderPoint(ColumnRight(kLatency) - 30));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return source->GetSortColumn() == kLatency; }));
    // The sort moved row 5's data elsewhere, and the selection must follow it to its new index.
    EXPECT_NE(view->GetSelectedRow(), 5);
    EXPECT_EQ(view->GetSelectedRowId(), id);
    EXPECT_EQ(source->GetCellText(static_cast<unsigned>(view->GetSelectedRow()), kHost), host);
}

TEST_F(CellViewBehaviourTest, ArrowKeysMoveTheSelectionInRowMode)
{
    Build(40);
    sim.MouseMove(CellPoint(2, kLatency));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 2 && view->HasFocus(); }));

    struct Press {
        int key;
        int row;
    };
    // Left and Right leave row and column unchanged in row mode, and the second Up on row 0 keeps
    // row 0. A wait for an unchanged row passes at once, so the checks after pumping catch any
    // late move.
    const std::vector<Press> presses = {
        {WXK_DOWN, 3}, {WXK_DOWN, 4}, {WXK_UP, 3}, {WXK_LEFT, 3}, {WXK_RIGHT, 3}, {WXK_UP, 2}, {WXK_UP, 1},
        {WXK_UP, 0},   {WXK_UP, 0},
    };
    for (const Press& p : presses) {
        sim.Char(p.key);
        ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == p.row; })) << "key " << p.key;
    }
    testsupport::Pump();
    EXPECT_EQ(view->GetSelectedRow(), 0);
    EXPECT_EQ(view->GetSelectedColumn(), kLatency); // left and right do nothing in row mode
    EXPECT_EQ(view->GetSelectedRowId(), source->GetRowId(0));
}

TEST_F(CellViewBehaviourTest, ArrowKeysWrapAcrossRowsInCellMode)
{
    Build(10);
    // Cell mode makes Left and Right move between columns and wrap across rows.
    view->SetSelectionMode(wxCellView::kSelectCell);
    sim.MouseMove(CellPoint(1, kNote));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 1 && view->HasFocus(); }));

    struct Press {
        int key;
        int row;
        int col;
    };
    const std::vector<Press> presses = {
        {WXK_RIGHT, 2, kHost}, // past the last column: first column of the next row
        {WXK_LEFT, 1, kNote},  // and back to the last column of the previous row
        {WXK_LEFT, 1, kLatency},
        {WXK_DOWN, 2, kLatency},
    };
    for (const Press& p : presses) {
        sim.Char(p.key);
        ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == p.row && view->GetSelectedColumn() == p.col; }))
            << "key " << p.key;
    }
}

TEST_F(CellViewBehaviourTest, KeyboardKeepsTheSelectionInViewWhenMovingDown)
{
    Build(200);
    sim.MouseMove(CellPoint(0, kHost));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 0 && view->HasFocus(); }));
    for (int i = 1; i <= 40; ++i) {
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == i; }));
    }
    // Forty Down presses from row 0 must have scrolled the view: row 40's bottom edge, its top
    // plus its height, may not pass the bottom of the visible band at y0 + client height.
    const cellview::RowLayout& layout = view->GetRowLayout();
    const int y0 = view->GetVirtualOffset().y;
    EXPECT_GT(y0, 0);
    EXPECT_LE(layout.Top(40) + layout.Height(40), y0 + view->GetClientSize().y);
}

TEST_F(CellViewBehaviourTest, DraggingABorderStopsAtTenPixels)
{
    Build(10);
    const int border = ColumnRight(kHost);
    // One pixel left of the host's right border lies in the resize zone, which the header reports
    // as its resize column before the press.
    sim.MouseMove(HeaderPoint(border - 1));
    ASSERT_TRUE(WaitFor([&] { return view->GetHeader()->GetResizeColumn() == kHost; }));
    sim.MouseDown();
    sim.MouseMove(HeaderPoint(border - 60));
    ASSERT_TRUE(WaitFor([&] { return view->GetColumnWidth(kHost) == 60; }));
    sim.MouseMove(HeaderPoint(3)); // would leave a 3 pixel column
    // The drag is clamped to a minimum width of 10.
    ASSERT_TRUE(WaitFor([&] { return view->GetColumnWidth(kHost) == 10; }));
    sim.MouseUp();
    testsupport::Pump();
    EXPECT_EQ(view->GetColumnWidth(kHost), 10);
    // The source's total width follows the drag: 10 + 80 + 90.
    EXPECT_EQ(source->GetTotalWidth(), 10 + 80 + 90);
    EXPECT_EQ(source->GetSortColumn(), -1); // a press in the border zone is no sort click
}

TEST_F(CellViewBehaviourTest, DoubleClickOnABorderFitsTheColumn)
{
    Build(10);
    source->SetCellText("a note far wider than ninety pixels", 4, kNote);
    int expected = 0;
    {
        wxClientDC dc(view);
        dc.SetFont(view->GetFont());
        // The fitted width is the widest text in the note column, title included, plus 10 pixels,
        // measured with the view's own font.
        expected = dc.GetTextExtent("Note").x + 10;
        for (unsigned r = 0; r < source->GetRowCount(); ++r)
            expected = std::max(expected, dc.GetTextExtent(source->GetCellText(r, kNote)).x + 10);
    }
    // The long note makes sure the fit has to change the column from its 90 pixels.
    ASSERT_GT(expected, 90);
    // Two pixels right of the last column's right edge is still inside its border zone, although
    // no column lies there.
    sim.MouseMove(HeaderPoint(ColumnRight(kNote) + 2));
    ASSERT_TRUE(WaitFor([&] { return view->GetHeader()->GetResizeColumn() == kNote; }));
    sim.MouseDblClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetColumnWidth(kNote) == expected; }));
    EXPECT_EQ(source->GetSortColumn(), -1);
}

TEST_F(CellViewBehaviourTest, HoverEventsFireOncePerRowChange)
{
    Build(20);
    view->SetHoverColour(wxColour(200, 220, 255));
    std::vector<int>& hover = Record(wxEVT_CELLVIEW_HOVER_CHANGED);
    // Moving to another column of the same row must fire nothing, so the recorded rows are 3, 4
    // and 6, and finally -1 when the pointer leaves the frame.
    ASSERT_TRUE(HoverTo(3, kHost));
    sim.MouseMove(CellPoint(3, kNote)); // same row, other column
    testsupport::Pump();
    ASSERT_TRUE(HoverTo(4, kLatency));
    ASSERT_TRUE(HoverTo(6, kLatency));
    // A point beyond the frame's lower right corner takes the pointer off the view entirely.
    sim.MouseMove(frame->GetScreenPosition() + frame->GetSize() + wxSize(50, 50));
    ASSERT_TRUE(WaitFor([&] { return view->GetHoverRow() == -1; }));
    testsupport::Pump();
    EXPECT_EQ(hover, (std::vector<int>{3, 4, 6, -1}));
}

TEST_F(CellViewBehaviourTest, DoubleClickActivatesTheSelectedRow)
{
    Build(20);
    std::vector<int>& activated = Record(wxEVT_CELLVIEW_ROW_ACTIVATED);
    sim.MouseMove(CellPoint(7, kLatency));
    sim.MouseDblClick();
    ASSERT_TRUE(WaitFor([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated[0], 7);
    EXPECT_EQ(view->GetSelectedRow(), 7);
}

TEST_F(CellViewBehaviourTest, DoubleClickWithNothingSelectedActivatesNothing)
{
    Build(3, wxSize(420, 360));
    view->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return view->HasFocus(); }));
    view->SelectRowById("");
    std::vector<int>& activated = Record(wxEVT_CELLVIEW_ROW_ACTIVATED);
    // Below the last row: no cell there, so the clicks select nothing.
    const wxPoint below = view->ClientToScreen(wxPoint(40, view->GetClientSize().y - 10));
    sim.MouseMove(below);
    sim.MouseDblClick();
    // No event is waited for here, so a fixed 200 millisecond pump gives a stray activation time
    // to arrive.
    testsupport::Pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(activated.empty());
    EXPECT_EQ(view->GetSelectedRow(), -1);
}

TEST_F(CellViewBehaviourTest, RightClickOnEmptySpaceStillAsksForAMenu)
{
    Build(3, wxSize(420, 360));
    view->SelectRowById(source->GetRowId(1));
    wxPoint menuAt;
    int menus = 0;
    view->Bind(wxEVT_CONTEXT_MENU, [&](wxContextMenuEvent& e) {
        ++menus;
        menuAt = e.GetPosition();
    });
    const wxPoint below = view->ClientToScreen(wxPoint(40, view->GetClientSize().y - 10));
    sim.MouseMove(below);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return menus == 1; }));
    // The context menu event carries the click's screen position, and a right click on empty space
    // leaves the selection on row 1.
    EXPECT_EQ(menuAt, below);
    EXPECT_EQ(view->GetSelectedRow(), 1);

    sim.MouseMove(CellPoint(2, kNote));
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return menus == 2; }));
    EXPECT_EQ(view->GetSelectedRow(), 2); // a right click on a cell selects it first
}

TEST_F(CellViewBehaviourTest, WheelMovesOneUnitPerWholeNotch)
{
    Build(200);
    // Builds wheel events by hand with a notch of 120 and sends them straight to the view, so the
    // rotations are exact.
    auto wheel = [&](int rotation) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.SetEventObject(view);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        view->ProcessWindowEvent(e);
    };
    wheel(-60); // half a notch: nothing yet
    EXPECT_EQ(view->GetViewStart().y, 0);
    // The second half completes a notch, and negative rotation scrolls down.
    wheel(-60);
    EXPECT_EQ(view->GetViewStart().y, 1);
    wheel(-360); // three notches in one event still move one unit
    EXPECT_EQ(view->GetViewStart().y, 2);
    // Positive rotation scrolls back up by one unit.
    wheel(120);
    EXPECT_EQ(view->GetViewStart().y, 1);
}

TEST_F(CellViewBehaviourTest, SourceChangesReachTheView)
{
    Build(5);
    const int before = view->GetVirtualSize().y;
    // Rows added to the source reach the view's virtual size and row layout with no call on the
    // view.
    for (int i = 0; i < 50; ++i)
        source->AddRow(wxArrayString(1, wxString::Format("added-%d", i)));
    EXPECT_GT(view->GetVirtualSize().y, before);
    EXPECT_EQ(view->GetRowLayout().Count(), 55u);
    source->SetColumnWidth(kHost, 300);
    EXPECT_EQ(view->GetVirtualSize().x, 300 + 80 + 90);
    // Once the source is gone, the view reports no data source, and a hit test finds no cell.
    source.reset();
    EXPECT_EQ(view->GetDataSource(), nullptr);
    int row = -1, col = -1;
    EXPECT_FALSE(view->HitTest(wxPoint(10, 40), row, col));
}

} // namespace
