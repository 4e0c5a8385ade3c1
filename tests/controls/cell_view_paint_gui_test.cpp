// What the cell view puts on the screen, read back pixel by pixel, and which
// rows a paint asks its source about.
#include "controls/cell_view.h"

#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>

#include "controls/colour_contrast.h"
#include "tests/controls/cell_view_test_frame.h"

namespace {

using testsupport::ColourNear;
using testsupport::WaitFor;

wxColour PixelAt(const wxImage& shot, int x, int y)
{
    // Reads one pixel of a screenshot as a colour.
    return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
}

// Remembers which rows were asked for their text since the last reset.
class CountingSource : public wxCellViewDefaultDataSource {
public:
    // Counting happens in a const method, so the counters are mutable; each call widens lowest and
    // highest to include the row asked for.
    wxString GetCellText(unsigned row, unsigned col) const override
    {
        ++asked;
        lowest = std::min(lowest, row);
        highest = std::max(highest, row);
        return wxCellViewDefaultDataSource::GetCellText(row, col);
    }
    // Starting lowest at UINT_MAX and highest at 0 lets the first call after a reset set both to
    // its row.
    void Reset() const
    {
        asked = 0;
        lowest = UINT_MAX;
        highest = 0;
    }
    mutable unsigned asked = 0;
    mutable unsigned lowest = UINT_MAX;
    mutable unsigned highest = 0;
};

class CellViewPaintTest : public CellViewFrameTest {
protected:
    /// The colour a cell shows a few pixels inside its top left corner, away from the text.
    wxColour PixelInCell(const wxImage& shot, int row, int col) const
    {
        // Sums the widths of the columns left of col to get the cell's virtual left edge, steps
        // two pixels in from the row's top and left, and converts to client coordinates so that
        // the scroll offset is applied.
        const cellview::RowLayout& layout = view->GetRowLayout();
        int left = 0;
        for (int c = 0; c < col; ++c)
            left += view->GetColumnWidth(c);
        const wxPoint p = view->CalcScrolledPosition(wxPoint(left + 2, layout.Top(row) + 2));
        return wxColour(shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y));
    }
};

TEST_F(CellViewPaintTest, CellBackgroundColourReachesTheScreen)
{
    Build(12);
    const wxColour teal(10, 160, 150), amber(221, 136, 0);
    source->SetCellBackgroundColour(teal, 3, kLatency);
    source->SetCellBackgroundColour(amber, 4, kHost);
    // The colours are set after Build with no refresh called, and the grab must still show them.
    const wxImage shot = testsupport::GrabClientArea(view);
    testsupport::SaveScreenshot(shot, "cell_view_cell_colours");
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 3, kLatency), teal));
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 4, kHost), amber));
    // An untouched cell in the same row keeps the white default fill.
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 3, kHost), *wxWHITE));
}

// The strongest contrast any pixel of a cell has against the cell's fill: the
// text's own colour at the cores of its strokes.
double StrongestContrastIn(const wxImage& shot, const wxRect& cell, const wxColour& fill)
{
    double best = 1.0;
    // GetBottom and GetRight are the last pixels inside the rectangle, so the loops skip the
    // cell's outer ring of pixels and keep the highest ratio found inside it.
    for (int y = cell.y + 1; y < cell.GetBottom(); ++y)
        for (int x = cell.x + 1; x < cell.GetRight(); ++x)
            best = std::max(best, contrast::Ratio(wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)),
                                                  fill));
    return best;
}

TEST_F(CellViewPaintTest, TextOnFixedColoursStaysReadableWhateverTheTextColour)
{
    Build(12);
    // What a dark desktop hands out as text colour, on the list's fixed cell
    // colours, and the list's fixed header-row text on a dark stripe.
    const wxColour desktopText(238, 238, 236);
    struct Case {
        wxColour text, fill;
    };
    const Case cases[] = {
        {desktopText, wxColour(160, 230, 160)}, {desktopText, wxColour(255, 170, 170)},
        {desktopText, wxColour(255, 235, 140)}, {desktopText, wxColour(225, 236, 247)},
        {wxColour(60, 60, 100), wxColour(36, 36, 36)}, {desktopText, wxColour(43, 43, 43)},
    };
    // Row i gets case i's fill and text colour in every column; only the host cell is measured
    // below.
    for (unsigned i = 0; i < std::size(cases); ++i) {
        for (int col : {kHost, kLatency, kNote}) {
            source->SetCellBackgroundColour(cases[i].fill, i, col);
            source->SetCellTextColour(cases[i].text, i, col);
        }
    }
    view->SelectRowById("");
    const wxImage shot = testsupport::GrabClientArea(view);
    testsupport::SaveScreenshot(shot, "cell_view_readable_text");
    const cellview::RowLayout& layout = view->GetRowLayout();
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const wxPoint topLeft = view->CalcScrolledPosition(wxPoint(0, layout.Top(i)));
        // The measured rectangle is the host cell in client coordinates, with the row's full
        // height.
        const wxRect cell(topLeft.x, topLeft.y, view->GetColumnWidth(kHost), layout.Height(i));
        // Anti-aliasing softens thin strokes a little; a text left in the
        // desktop's colour would stay below 1.6 on the pastels.
        EXPECT_GE(StrongestContrastIn(shot, cell, cases[i].fill), 3.8) << "row " << i;
    }
}

TEST_F(CellViewPaintTest, AreaBelowTheRowsTakesTheListBackground)
{
    Build(3, wxSize(420, 360));
    // By default the view takes the system list box colour as its background.
    EXPECT_EQ(view->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    const wxColour chosen(30, 34, 40);
    view->SetBackgroundColour(chosen);
    const wxImage shot = testsupport::GrabClientArea(view);
    // Ten pixels above the client bottom lies below the three rows in a 360 pixel frame.
    const wxPoint below(40, view->GetClientSize().y - 10);
    EXPECT_TRUE(ColourNear(wxColour(shot.GetRed(below.x, below.y), shot.GetGreen(below.x, below.y),
                                    shot.GetBlue(below.x, below.y)),
                           chosen));
}

TEST_F(CellViewPaintTest, SelectedRowIsFramedAcrossAllColumnsAndKeepsItsColours)
{
    Build(12);
    const wxColour status(255, 170, 170), other(160, 230, 160);
    for (int col : {kHost, kLatency})
        source->SetCellBackgroundColour(status, 5, col);
    source->SetCellBackgroundColour(other, 5, kNote);
    sim.MouseMove(CellPoint(5, kHost));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 5 && view->HasFocus(); }));
    // The desktop's highlight, deepened where its own text would not read on it.
    const wxColour highlight = contrast::BackgroundFor(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT),
                                                       wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    const wxImage shot = testsupport::GrabClientArea(view);
    testsupport::SaveScreenshot(shot, "cell_view_selected_row");
    // Inside the frame every cell shows its own colour: a selected host that
    // is down still reads red.
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 5, kHost), status));
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 5, kLatency), status));
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 5, kNote), other));
    // The frame runs along the whole row, top and bottom.
    const cellview::RowLayout& layout = view->GetRowLayout();
    // top and bottom are the row's first and last lines in client coordinates, and the frame must
    // cover two lines at each.
    const int top = view->CalcScrolledPosition(wxPoint(0, layout.Top(5))).y;
    const int bottom = top + layout.Height(5) - 1;
    int left = 0;
    for (int col : {kHost, kLatency, kNote}) {
        // Column midpoints are taken in virtual x, which equals client x only while the view is
        // not scrolled sideways.
        const int x = left + view->GetColumnWidth(col) / 2;
        left += view->GetColumnWidth(col);
        for (int y : {top, top + 1, bottom - 1, bottom})
            EXPECT_TRUE(ColourNear(PixelAt(shot, x, y), highlight)) << "column " << col << " y " << y;
    }
    // The row below keeps its white fill, so neither the frame nor the selection colour spills
    // into row 6.
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 6, kHost), *wxWHITE));
}

TEST_F(CellViewPaintTest, SelectionFrameTurnsGreyWithoutFocus)
{
    Build(12);
    // A second focusable control in the frame gives the focus somewhere to go.
    auto* other = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(60, 24));
    frame->GetSizer()->Add(other, 0);
    frame->Layout();
    const wxColour status(10, 160, 150);
    source->SetCellBackgroundColour(status, 3, kLatency);
    sim.MouseMove(CellPoint(3, kHost));
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return view->GetSelectedRow() == 3 && view->HasFocus(); }));

    other->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return !view->HasFocus(); }));
    const wxImage unfocused = testsupport::GrabClientArea(view);
    testsupport::SaveScreenshot(unfocused, "cell_view_selected_row_unfocused");
    // Without focus, the frame uses the grey text colour in place of the highlight, passed through
    // BackgroundFor against the highlight text colour.
    const wxColour grey = contrast::BackgroundFor(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT),
                                                  wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    const int top = view->CalcScrolledPosition(wxPoint(0, view->GetRowLayout().Top(3))).y;
    // Samples the frame's second line every 20 pixels across the first 200 pixels of the row.
    for (int x = 4; x < 200; x += 20)
        EXPECT_TRUE(ColourNear(PixelAt(unfocused, x, top + 1), grey)) << "x " << x;
    EXPECT_TRUE(ColourNear(PixelInCell(unfocused, 3, kLatency), status));
    EXPECT_TRUE(ColourNear(PixelInCell(unfocused, 3, kHost), *wxWHITE));
}

TEST_F(CellViewPaintTest, HoverRowTakesTheHoverColour)
{
    Build(12);
    const wxColour hover(255, 224, 163);
    view->SetHoverColour(hover);
    ASSERT_TRUE(HoverTo(2, kNote));
    const wxImage shot = testsupport::GrabClientArea(view);
    // The hover colour fills the whole row, not only the note cell under the pointer.
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 2, kHost), hover));
    EXPECT_TRUE(ColourNear(PixelInCell(shot, 3, kHost), *wxWHITE));
}

TEST_F(CellViewPaintTest, RowGrownBehindTheViewsBackIsPaintedAtItsNewHeight)
{
    Build(12);
    const int before = view->GetRowLayout().Height(2);
    // Changed through the row itself: the source does not tell the view.
    wxRow& row = source->GetRow(2);
    row.SetItemFont(view->GetFont().Scaled(2.5f), kHost);
    row.RecalcHeight();
    ASSERT_GT(row.GetHeight(), before);
    // Refresh is the only hint the view gets that the row changed.
    view->Refresh();
    // The paint notices the visible row's new height and lays the rows out afresh.
    ASSERT_TRUE(WaitFor([&] { return view->GetRowLayout().Height(2) == row.GetHeight(); }));
    // The next row again starts on the grown row's last line.
    EXPECT_EQ(view->GetRowLayout().Top(3), view->GetRowLayout().Top(2) + row.GetHeight() - 1);
}

TEST_F(CellViewPaintTest, PaintAsksOnlyForTheVisibleRows)
{
    // This test leaves the fixture's Build unused and makes its own frame, with a counting source
    // of 100000 two-column rows.
    frame = nullptr;
    auto counting = std::make_unique<CountingSource>();
    CountingSource* probe = counting.get();
    frame = new wxFrame(nullptr, wxID_ANY, "paint band", wxPoint(40, 40), wxSize(420, 320));
    view = new wxCellView(frame, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    probe->AddColumn(wxColumn("Host", 120));
    probe->AddColumn(wxColumn("Latency", 80, 1));
    for (int i = 0; i < 100000; ++i)
        probe->AddRow(wxRow(wxArrayString(2, wxString::Format("r%d", i))));
    // The view gets the raw pointer while counting keeps ownership, so the source is detached
    // again before the test ends.
    view->SetDataSource(probe);
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return view->IsShownOnScreen() && view->GetClientSize().y > 100; }));

    view->Scroll(-1, 50000);
    // The counters are reset after the scroll, so paints from before it do not count.
    probe->Reset();
    view->Refresh();
    // Update forces the pending paint to happen now rather than later in the event loop.
    view->Update();
    ASSERT_TRUE(WaitFor([&] { return probe->asked > 0; }));
    const cellview::RowRange visible =
        cellview::VisibleRows(view->GetRowLayout(), view->GetVirtualOffset().y, view->GetClientSize().y);
    // Every row asked for lies in the visible band, and at most two cells, one per column, are
    // asked for per visible row.
    EXPECT_GE(probe->lowest, visible.first);
    EXPECT_LT(probe->highest, visible.last);
    EXPECT_LE(probe->asked, 2 * (visible.last - visible.first));
    EXPECT_GT(visible.first, 40000u);

    // Detaching before Destroy keeps the view from reaching the source after counting is freed at
    // the end of the test, and setting frame to null leaves no pointer to the destroyed window.
    view->SetDataSource(nullptr);
    frame->Destroy();
    frame = nullptr;
}

} // namespace
