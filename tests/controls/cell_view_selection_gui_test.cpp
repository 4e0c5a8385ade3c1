// The cell view's selection: where it comes from (focus, clicks, keys), how
// it follows its row through every change of the rows, and the events and
// context menus it sends.
#include "controls/cell_view.h"

#include <wx/textctrl.h>

#include <utility>

#include "tests/controls/cell_view_test_frame.h"

namespace {

using testsupport::Pump;
using testsupport::WaitFor;

// One recorded selection-changed event: the row from the event's int and the id from its string.
// The defaulted == lets whole vectors of them be compared with EXPECT_EQ.
struct SelectionEvent {
    int row;
    wxString id;
    bool operator==(const SelectionEvent&) const = default;
};

// Lets gtest print a mismatched event as (row, "id") in its failure message.
std::ostream& operator<<(std::ostream& out, const SelectionEvent& e)
{
    return out << "(" << e.row << ", \"" << e.id.utf8_string() << "\")";
}

// Rows whose ids are their host names, the way the main window fills its list.
class CellViewSelectionTest : public CellViewFrameTest {
protected:
    // Unlike the base fixture's rows, each row gets its host name as its id, so the tests can
    // follow a selection by id across sorts and rebuilds.
    void FillRows(wxCellViewDefaultDataSource& source, int rows) override
    {
        for (int i = 0; i < rows; ++i)
            source.AddRow(HostTexts(i), HostName(i));
    }

    static wxString HostName(int i) { return wxString::Format("host-%d", i); }
    // Three texts for the kHost, kLatency and kNote columns; host 3, for example, gives "host-3",
    // "13 ms" and "odd".
    static wxArrayString HostTexts(int i)
    {
        wxArrayString texts;
        texts.Add(HostName(i));
        texts.Add(wxString::Format("%d ms", 10 + i));
        texts.Add(i % 2 ? "odd" : "even");
        return texts;
    }

    /// Rebuilds the rows as a window does, from host numbers, inside one update.
    void Rebuild(const std::vector<int>& hosts)
    {
        // The clear and the refill sit inside one BeginUpdate/EndUpdate pair, so the view gets
        // them as one change; the steps below expect a rebuild with the same rows to send no
        // selection event.
        source->BeginUpdate();
        source->ClearRows();
        for (int i : hosts)
            source->AddRow(HostTexts(i), HostName(i));
        source->EndUpdate();
    }

    // Each call binds one more handler, so a test calls it once, after any selection it does not
    // want recorded. Skip lets the event reach other handlers too. The returned vector is the
    // fixture's own member.
    std::vector<SelectionEvent>& RecordSelection()
    {
        view->Bind(wxEVT_CELLVIEW_SELECTION_CHANGED, [this](wxCommandEvent& e) {
            EXPECT_EQ(e.GetEventObject(), view);
            selections.push_back({e.GetInt(), e.GetString()});
            e.Skip();
        });
        return selections;
    }

    /// Gives the focus to a text field beside the view.
    void FocusElsewhere()
    {
        // The text field is made on the first call only and stays in the frame's sizer for later
        // calls.
        if (!other) {
            other = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxSize(80, -1));
            frame->GetSizer()->Add(other, 0);
            frame->Layout();
        }
        sim.MouseMove(other->GetScreenPosition() + wxPoint(5, 5));
        other->SetFocus();
        // An ASSERT here only returns from this helper, which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(WaitFor([&] { return other->HasFocus(); }));
    }

    void FocusView()
    {
        // The pointer is put near the bottom-left of the client area before the view is given the
        // focus.
        sim.MouseMove(view->ClientToScreen(wxPoint(5, view->GetClientSize().y - 5)));
        view->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return view->HasFocus(); }));
    }

    // 40 pixels in and 10 pixels above the client's bottom edge; with three rows in a
    // 360-pixel-high frame this lies below the last row.
    wxPoint Below() const { return view->ClientToScreen(wxPoint(40, view->GetClientSize().y - 10)); }

    std::vector<SelectionEvent> selections;
    wxTextCtrl* other = nullptr;
};

TEST_F(CellViewSelectionTest, FocusOnAnEmptyListSelectsNothing)
{
    Build(0);
    ASSERT_NO_FATAL_FAILURE(FocusElsewhere());
    RecordSelection();
    // The focus arrives with no rows, so there is nothing to select and no event to send.
    ASSERT_NO_FATAL_FAILURE(FocusView());
    Pump();
    EXPECT_EQ(view->GetSelectedRow(), -1);
    EXPECT_EQ(view->GetSelectedRowId(), "");
    EXPECT_TRUE(selections.empty());

    // A row added later is not selected behind the user's back either.
    source->AddRow(HostTexts(0), HostName(0));
    Pump();
    EXPECT_EQ(view->GetSelectedRow(), -1);
}

TEST_F(CellViewSelectionTest, FocusSelectsTheFirstRowWithItsId)
{
    Build(5);
    ASSERT_NO_FATAL_FAILURE(FocusElsewhere());
    // Clears any selection made while building, before recording starts, so the focus below is
    // what selects row 0.
    view->SelectRowById("");
    RecordSelection();
    ASSERT_NO_FATAL_FAILURE(FocusView());
    ASSERT_TRUE(WaitFor([&] { return !selections.empty(); }));
    EXPECT_EQ(view->GetSelectedRow(), 0);
    EXPECT_EQ(view->GetSelectedRowId(), "host-0");
    EXPECT_EQ(selections, (std::vector<SelectionEvent>{{0, "host-0"}}));
}

TEST_F(CellViewSelectionTest, DoubleClickBelowTheRowsActivatesNothing)
{
    Build(3, wxSize(420, 360));
    ASSERT_NO_FATAL_FAILURE(FocusView());
    ASSERT_EQ(view->GetSelectedRow(), 0); // focus selected the first row
    std::vector<int>& activated = Record(wxEVT_CELLVIEW_ROW_ACTIVATED);
    sim.MouseMove(Below());
    // A double-click on the empty space must neither send an activation nor move the selection off
    // row 0.
    sim.MouseDblClick();
    Pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(activated.empty());
    EXPECT_EQ(view->GetSelectedRow(), 0);
}

TEST_F(CellViewSelectionTest, ClicksAndKeysReportEachChangeOnce)
{
    Build(10);
    ASSERT_NO_FATAL_FAILURE(FocusView());
    RecordSelection();
    // Row 3 is clicked first in its kNote column and then in kHost; both clicks hit the same row,
    // so only the first is reported.
    sim.MouseMove(CellPoint(3, kNote));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 3; }));
    sim.MouseMove(CellPoint(3, kHost)); // the same row once more: no change
    sim.MouseClick();
    // Waits 150 ms so that a late event from the second click would still show up in the list.
    Pump(std::chrono::milliseconds(150));
    // From row 3 the down key moves to row 4.
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 4; }));
    view->SelectRowById("host-8");
    view->SelectRowById("no such host"); // not found: nothing changes
    // An empty id clears the selection, reported as row -1 with an empty id.
    view->SelectRowById("");
    Pump();
    // Four events for six attempts: the repeated click and the unknown id add none.
    EXPECT_EQ(selections, (std::vector<SelectionEvent>{{3, "host-3"}, {4, "host-4"}, {8, "host-8"}, {-1, ""}}));
}

TEST_F(CellViewSelectionTest, SelectionFollowsItsRowThroughEveryChangeOfTheRows)
{
    Build(10);
    RecordSelection();
    struct Step {
        const char* what;
        std::function<void()> change;
        int row;           // expected selected row afterwards
        wxString id;       // expected selected id afterwards
        bool reported;     // a selection event was sent for the step
    };
    // A move of the same id to another row is reported (without host-2, host-5 goes from row 5 to
    // 4; removing row 0 takes it from 4 to 3), while a change that leaves it on the same row is
    // not.
    const std::vector<Step> steps = {
        {"select host-5", [&] { view->SelectRowById("host-5"); }, 5, "host-5", true},
        {"rebuild without host-2", [&] { Rebuild({0, 1, 3, 4, 5, 6, 7, 8, 9}); }, 4, "host-5", true},
        {"rebuild with the same rows", [&] { Rebuild({0, 1, 3, 4, 5, 6, 7, 8, 9}); }, 4, "host-5", false},
        {"a row removed above it", [&] { source->RemoveRow(0); }, 3, "host-5", true},
        {"a row added below it", [&] { source->AddRow(HostTexts(20), HostName(20)); }, 3, "host-5", false},
        // host-9 8 7 6 5 4 3 20 1: host-5 moves to the fifth place.
        {"sorted descending by host", [&] { source->SetSort(kHost, 2); }, 4, "host-5", true},
        {"rebuild without host-5", [&] { Rebuild({0, 1, 2, 3}); }, -1, "", true},
        {"select host-3", [&] { view->SelectRowById("host-3"); }, 3, "host-3", true},
        {"all rows cleared", [&] { source->ClearRows(); }, -1, "", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Counting events before each step lets the check below tell whether exactly this step
        // sent one.
        const std::size_t before = selections.size();
        step.change();
        // Pumps 20 ms so events queued by the change are delivered before the checks.
        Pump(std::chrono::milliseconds(20));
        EXPECT_EQ(view->GetSelectedRowId(), step.id);
        EXPECT_EQ(view->GetSelectedRow(), step.row);
        // The selected row index must also point at the row holding that id in the source.
        if (step.row >= 0) {
            EXPECT_EQ(source->GetRowId(static_cast<unsigned>(step.row)), step.id);
        }
        EXPECT_EQ(selections.size(), before + (step.reported ? 1 : 0));
        // The size guard keeps back() from reading an earlier step's event when this step sent
        // none.
        if (step.reported && selections.size() > before) {
            EXPECT_EQ(selections.back(), (SelectionEvent{step.row, step.id}));
        }
    }
}

TEST_F(CellViewSelectionTest, UpdatesAreLaidOutOnceAtTheOutermostEnd)
{
    Build(5);
    view->SelectRowById("host-3");
    RecordSelection();
    const wxSize before = view->GetVirtualSize();
    // Two nested updates: only the outer EndUpdate may lay out the view or report the selection.
    source->BeginUpdate();
    source->BeginUpdate();
    source->ClearRows();
    for (int i = 0; i < 60; ++i)
        source->AddRow(HostTexts(i), HostName(i));
    source->AutoSizeColumns();
    source->EndUpdate();
    EXPECT_EQ(view->GetVirtualSize(), before); // the inner end changes nothing yet
    EXPECT_TRUE(selections.empty());
    source->EndUpdate();
    // The outer end lays out all 60 rows, so the virtual height grows.
    EXPECT_GT(view->GetVirtualSize().y, before.y);
    EXPECT_EQ(view->GetRowLayout().Count(), 60u);
    // Host-3 is still at row 3, because rows 0 to 59 come back in the same order.
    EXPECT_EQ(view->GetSelectedRow(), 3);
    EXPECT_TRUE(selections.empty()); // the same row at the same place
}

TEST_F(CellViewSelectionTest, ASourceMovedToAnotherViewLeavesTheFirst)
{
    Build(5);
    auto* second = new wxCellView(frame, wxID_ANY);
    frame->GetSizer()->Add(second, 1, wxEXPAND);
    frame->Layout();
    view->SelectRowById("host-2");
    // Giving the source to the second view takes it from the first, which is left with no source
    // and no selection.
    second->SetDataSource(source.get());
    EXPECT_EQ(view->GetDataSource(), nullptr);
    EXPECT_EQ(source->GetView(), second);
    EXPECT_EQ(view->GetSelectedRow(), -1); // nothing left to select in

    source.reset(); // the second view lets go of it; the first never sees it again
    EXPECT_EQ(second->GetDataSource(), nullptr);
    view->Refresh();
    view->Update();
    int row = -1, col = -1;
    // With no source the first view reports no cell at a point that would lie among its rows.
    EXPECT_FALSE(view->HitTest(wxPoint(10, 40), row, col));
}

TEST_F(CellViewSelectionTest, ReturnActivatesTheSelectedRow)
{
    Build(10);
    ASSERT_NO_FATAL_FAILURE(FocusView());
    std::vector<int>& activated = Record(wxEVT_CELLVIEW_ROW_ACTIVATED);
    // The row is selected directly while the view has the focus, so Return acts on row 6.
    view->SelectRowById("host-6");
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated[0], 6);
    view->SelectRowById("");
    // With the selection cleared Return activates nothing, so the count stays at one.
    sim.Char(WXK_RETURN);
    Pump();
    EXPECT_EQ(activated.size(), 1u);
}

TEST_F(CellViewSelectionTest, PageAndHomeEndKeysMoveAndReveal)
{
    Build(200);
    ASSERT_NO_FATAL_FAILURE(FocusView());
    view->SelectRowById("host-0");
    const cellview::RowLayout& layout = view->GetRowLayout();
    // A row counts as shown when its top is at or below the header's bottom and its bottom lies
    // within the client height, with one pixel to spare, both taken from the current vertical
    // offset.
    auto shown = [&](int row) {
        const int y0 = view->GetVirtualOffset().y;
        return layout.Top(row) >= y0 + view->GetHeaderHeight() &&
               layout.Top(row) + layout.Height(row) <= y0 + view->GetClientSize().y + 1;
    };
    // A page moves by one row less than the view shows whole, so one row stays in sight.
    ASSERT_EQ(view->GetVirtualOffset().y, 0);
    // whole ends as the count of rows from the top whose bottom fits within the client height.
    int whole = 0;
    while (layout.Top(whole) + layout.Height(whole) <= view->GetClientSize().y)
        ++whole;
    const int page = whole - 1;
    // More than three rows per page keeps page, 2 * page and 199 - page apart from each other and
    // from 0 and 199.
    ASSERT_GT(page, 3);

    struct Press {
        int key;
        int row;
    };
    // Each press starts where the previous one left the selection, the first from row 0; PAGEDOWN
    // on the last row and PAGEUP on the first leave it where it is.
    const std::vector<Press> presses = {
        {WXK_PAGEDOWN, page}, {WXK_PAGEDOWN, 2 * page}, {WXK_PAGEUP, page}, {WXK_END, 199},
        {WXK_PAGEDOWN, 199},  {WXK_PAGEUP, 199 - page}, {WXK_HOME, 0},     {WXK_PAGEUP, 0},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(testing::Message() << "key " << p.key);
        sim.Char(p.key);
        ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == p.row; })) << view->GetSelectedRow();
        EXPECT_EQ(view->GetSelectedRowId(), HostName(p.row));
        // After each move the new row must also have been scrolled into sight.
        EXPECT_TRUE(WaitFor([&] { return shown(p.row); }));
    }
}

TEST_F(CellViewSelectionTest, MenuKeysOpenTheMenuAtTheSelectedRow)
{
    Build(30);
    ASSERT_NO_FATAL_FAILURE(FocusView());
    std::vector<wxPoint> menus;
    // The handler records the position the event carries, which is in screen coordinates.
    view->Bind(wxEVT_CONTEXT_MENU, [&](wxContextMenuEvent& e) { menus.push_back(e.GetPosition()); });
    view->SelectRowById("host-4");

    struct Press {
        const char* name;
        int key;
        int modifiers;
    };
    // Shift+F10 and the menu key must each open exactly one menu.
    const Press presses[] = {{"shift+F10", WXK_F10, wxMOD_SHIFT}, {"menu key", WXK_MENU, wxMOD_NONE}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        menus.clear();
        sim.Char(p.key, p.modifiers);
        ASSERT_TRUE(WaitFor([&] { return !menus.empty(); }));
        Pump();
        EXPECT_EQ(menus.size(), 1u);
        int row = -1, col = -1;
        // The menu position, turned back into client coordinates, must land on the selected row 4.
        ASSERT_TRUE(view->HitTest(view->ScreenToClient(menus[0]), row, col));
        EXPECT_EQ(row, 4);
    }
    // Opening the menu leaves the selection as it was.
    EXPECT_EQ(view->GetSelectedRowId(), "host-4");
}

} // namespace
