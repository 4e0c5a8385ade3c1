/*
 * Drives the latency chart through real mouse input in a shown frame, then checks its zoom state,
 * its pixels and its tooltip. The fixture builds a frame that the chart fills. Each test first
 * calls Show, so a paint has laid out the plot area that Drag and the pixel checks take their
 * positions from. Drag presses, moves in two steps and releases, waiting on IsDragging at both
 * ends so the chart's state has settled before it is read. Expected zoom ranges and marker
 * positions come from the same chart geometry helpers, so the expectations follow the same
 * formulas as the control.
 */
#include "controls/latency_chart.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <memory>

#include "controls/chart_geometry.h"
#include "controls/status_colours.h"
#include "tests/support/gui_support.h"

namespace {

using testsupport::WaitFor;

// Builds n available results one minute apart, with latencies cycling through 20 to 49 ms: i = 0
// gives 20, i = 1 gives 27, i = 4 gives 48 and i = 5 wraps to 25.
std::vector<ScanResult> sample(int n)
{
    std::vector<ScanResult> results;
    for (int i = 0; i < n; ++i) {
        ScanResult r;
        r.scanned_at = 1717200000 + i * 60;
        r.latency_ms = 20 + (i * 7) % 30;
        r.status = ProbeStatus::Available;
        results.push_back(r);
    }
    return results;
}

class LatencyChartGui : public ::testing::Test {
protected:
    // SetUp waits until the chart is on screen and more than 100 pixels tall, so the sizer has
    // given it its final size before any test computes coordinates; a failed wait skips the test
    // body.
    void SetUp() override
    {
        // A tooltip popping up mid-test would only add timing noise.
        wxToolTip::Enable(false);
        frame_ = new wxFrame(nullptr, wxID_ANY, "chart", wxPoint(40, 40), wxSize(640, 340));
        chart_ = new wxLatencyChart(frame_, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(chart_, 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Raise();
        ASSERT_TRUE(WaitFor([&] { return chart_->IsShownOnScreen() && chart_->GetClientSize().y > 100; }));
    }
    void TearDown() override
    {
        // Tooltips are switched on and off globally, so the setting is restored for tests that run
        // after this fixture.
        wxToolTip::Enable(true);
        frame_->Destroy();
        // Destroy only schedules the deletion; pumping lets the frame go before the next test
        // builds its own.
        testsupport::Pump();
    }

    // Paints once so the chart knows its plot area.
    void Show(const std::vector<ScanResult>& results)
    {
        chart_->SetData(results);
        // Refresh followed by Update forces an immediate paint; the plot area is known only after
        // one, which the wait then confirms.
        chart_->Refresh();
        chart_->Update();
        ASSERT_TRUE(WaitFor([&] { return !chart_->GetPlotArea().IsEmpty(); }));
    }

    wxPoint Screen(int x, int y) const { return chart_->ClientToScreen(wxPoint(x, y)); }

    void Drag(int x0, int x1, int y)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(x0, y));
        testsupport::Pump(std::chrono::milliseconds(30));
        sim.MouseDown();
        // Waiting here confirms the press landed inside the plot and began a drag before any
        // motion is sent.
        ASSERT_TRUE(WaitFor([&] { return chart_->IsDragging(); }));
        sim.MouseMove(Screen((x0 + x1) / 2, y));
        testsupport::Pump(std::chrono::milliseconds(30));
        sim.MouseMove(Screen(x1, y));
        testsupport::Pump(std::chrono::milliseconds(30));
        sim.MouseUp();
        ASSERT_TRUE(WaitFor([&] { return !chart_->IsDragging(); }));
    }

    wxFrame* frame_ = nullptr;
    wxLatencyChart* chart_ = nullptr;
};

TEST_F(LatencyChartGui, DragZoomsAndRightClickRestores)
{
    Show(sample(101));
    const wxRect plot = chart_->GetPlotArea();
    const int y = plot.y + plot.height / 2;
    const int x0 = plot.x + plot.width / 4;
    const int x1 = plot.x + plot.width * 3 / 4;
    ASSERT_NO_FATAL_FAILURE(Drag(x0, x1, y));
    // Zoom first 0 and last -1 is the unzoomed view (the reset checks below expect exactly these
    // values), so this is the range a drag over the middle half of all 101 points should give.
    const auto expected = chart::zoomForDrag(x0, x1, plot, 101, 0, -1);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(chart_->GetZoomFirst(), expected->first);
    EXPECT_EQ(chart_->GetZoomLast(), expected->second);
    // The drag covers roughly the middle half, so neither end of the index range 0 to 100 may stay
    // in view.
    EXPECT_GT(chart_->GetZoomFirst(), 0);
    EXPECT_LT(chart_->GetZoomLast(), 100);

    // A second drag narrows the zoomed view further. It starts a little apart
    // from the first press, which would otherwise count as a double click.
    const int before = chart_->GetZoomLast() - chart_->GetZoomFirst();
    ASSERT_NO_FATAL_FAILURE(Drag(x0 + 30, x1, y));
    EXPECT_LT(chart_->GetZoomLast() - chart_->GetZoomFirst(), before);

    wxUIActionSimulator sim;
    sim.MouseMove(Screen(x0, y));
    testsupport::Pump(std::chrono::milliseconds(30));
    // A right click over the plot restores the full view; the wait allows for event delivery.
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(WaitFor([&] { return chart_->GetZoomFirst() == 0 && chart_->GetZoomLast() == -1; }));
}

TEST_F(LatencyChartGui, ShortDragDoesNotZoom)
{
    Show(sample(101));
    const wxRect plot = chart_->GetPlotArea();
    ASSERT_NO_FATAL_FAILURE(Drag(plot.x + 100, plot.x + 104, plot.y + 20));
    EXPECT_EQ(chart_->GetZoomFirst(), 0);
    EXPECT_EQ(chart_->GetZoomLast(), -1);
}

TEST_F(LatencyChartGui, PressOutsideThePlotStartsNoDrag)
{
    Show(sample(20));
    const wxRect plot = chart_->GetPlotArea();
    wxUIActionSimulator sim;
    sim.MouseMove(Screen(plot.x / 2, plot.y + 20));  // over the Y labels
    testsupport::Pump(std::chrono::milliseconds(30));
    sim.MouseDown();
    testsupport::Pump(std::chrono::milliseconds(50));
    // Checked while the button is still held: a press outside the plot must not enter drag mode at
    // all.
    EXPECT_FALSE(chart_->IsDragging());
    sim.MouseMove(Screen(plot.x + 200, plot.y + 20));
    sim.MouseUp();
    testsupport::Pump(std::chrono::milliseconds(50));
    // Releasing well inside the plot must still leave the zoom alone.
    EXPECT_EQ(chart_->GetZoomLast(), -1);
}

TEST_F(LatencyChartGui, DoubleClickRestoresAndSetDataResets)
{
    Show(sample(50));
    const wxRect plot = chart_->GetPlotArea();
    ASSERT_NO_FATAL_FAILURE(Drag(plot.x + 10, plot.x + 200, plot.y + 30));
    ASSERT_NE(chart_->GetZoomLast(), -1);
    wxUIActionSimulator sim;
    sim.MouseMove(Screen(plot.x + 50, plot.y + 30));
    testsupport::Pump(std::chrono::milliseconds(30));
    sim.MouseDblClick();
    EXPECT_TRUE(WaitFor([&] { return chart_->GetZoomLast() == -1 && chart_->GetZoomFirst() == 0; }));

    ASSERT_NO_FATAL_FAILURE(Drag(plot.x + 10, plot.x + 200, plot.y + 30));
    ASSERT_NE(chart_->GetZoomLast(), -1);
    // SetData resets the zoom at once, with no event round trip, so these checks need no wait.
    chart_->SetData(sample(5));
    EXPECT_EQ(chart_->GetZoomFirst(), 0);
    EXPECT_EQ(chart_->GetZoomLast(), -1);
}

TEST_F(LatencyChartGui, MarkersUseTheStatusColours)
{
    std::vector<ScanResult> results = sample(5);
    results[1].status = ProbeStatus::Timeout;
    // Failed probes carry latency -1; their markers are still read from points below and must show
    // their status colour.
    results[1].latency_ms = -1;
    results[2].status = ProbeStatus::Refused;
    results[2].latency_ms = -1;
    results[3].status = ProbeStatus::Error;
    results[3].latency_ms = -1;
    results[4].latency_ms = 80;
    Show(results);

    const wxImage img = testsupport::GrabClientArea(chart_);
    testsupport::SaveScreenshot(img, "latency_chart_markers");
    const wxRect plot = chart_->GetPlotArea();
    // The maximum is taken over the full range of five points, and the test goes on only if at
    // least one latency counted; the top of that scale places the expected markers.
    const auto [max, hasValues] = chart::maxLatency(results, chart::visibleRange(5, 0, -1));
    ASSERT_TRUE(hasValues);
    const auto points = chart::pointPositions(results, chart::visibleRange(5, 0, -1), chart::yScale(max).top, plot);
    const wxColour expected[] = {status_colours::available(), status_colours::timeout(), status_colours::refused(),
                                 status_colours::error(), status_colours::available()};
    for (int i = 0; i < 5; ++i) {
        // Markers are drawn last, over the curve and the axes.
        const int x = static_cast<int>(points[i].m_x);
        const int y = static_cast<int>(points[i].m_y);
        const wxColour got(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
        // Each marker centre must match its status colour within 3 per channel; index 4 is an
        // available result at 80 ms.
        EXPECT_TRUE(testsupport::ColourNear(got, expected[i], 3))
            << "marker " << i << " at " << x << "," << y << " is " << got.GetAsString(wxC2S_CSS_SYNTAX);
    }
}

TEST_F(LatencyChartGui, EmptyChartDrawsOnlyTheHintAndTakesNoDrag)
{
    Show(sample(20)); // first a series, so the picture really changes
    // Emptying a series that was already painted means any curve, axis or marker pixels left over
    // would show up in the checks below.
    chart_->SetData({});
    const wxImage img = testsupport::GrabClientArea(chart_);
    testsupport::SaveScreenshot(img, "latency_chart_empty");
    EXPECT_TRUE(chart_->GetPlotArea().IsEmpty());

    const wxColour background = chart_->GetBackgroundColour();
    auto px = [&](int x, int y) { return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); };
    const int w = img.GetWidth(), h = img.GetHeight();
    // The "no data" text in the middle ...
    int text = 0;
    // A 121 by 21 pixel box around the centre must hold more than 20 pixels that differ from the
    // background, supplied by the hint text.
    for (int y = h / 2 - 10; y <= h / 2 + 10; ++y)
        for (int x = w / 2 - 60; x <= w / 2 + 60; ++x)
            text += testsupport::ColourNear(px(x, y), background, 8) ? 0 : 1;
    EXPECT_GT(text, 20);
    // ... and nothing else: no axes, grid, labels, markers or hint.
    int other = 0;
    // Every pixel more than 14 rows above or below the middle must match the background within 8
    // per channel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(y - h / 2) > 14 && !testsupport::ColourNear(px(x, y), background, 8))
                ++other;
    EXPECT_EQ(other, 0);

    wxUIActionSimulator sim;
    sim.MouseMove(Screen(200, 100));
    testsupport::Pump(std::chrono::milliseconds(30));
    // Without a plot area a press has nowhere to start a drag.
    sim.MouseDown();
    testsupport::Pump(std::chrono::milliseconds(50));
    EXPECT_FALSE(chart_->IsDragging());
    sim.MouseUp();
    testsupport::Pump(std::chrono::milliseconds(30));
}

// The hint over the plot already says how to zoom; a tooltip repeating it
// would sit on the data under the pointer.
TEST_F(LatencyChartGui, NoTooltipCoversTheData)
{
    Show(sample(20));
    EXPECT_EQ(chart_->GetToolTip(), nullptr);
}

} // namespace
