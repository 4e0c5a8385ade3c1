#include "controls/chart_painter.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "controls/colour_contrast.h"
#include "core/translations.h"
#include "tests/support/gui_support.h"

namespace {

using namespace chart;

std::vector<ScanResult> unmeasured(int n)
{
    std::vector<ScanResult> results(n);
    for (int i = 0; i < n; ++i) {
        results[i].scanned_at = 1717200000 + i * 60;
        results[i].status = ProbeStatus::Timeout;
        results[i].latency_ms = -1;
    }
    return results;
}

wxImage paintToImage(const wxSize& size, const PaintState& state, std::optional<wxRect>* plot = nullptr)
{
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        auto drawn = paint(dc, size, state, *wxWHITE, wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        if (plot)
            *plot = drawn;
    }
    return bitmap.ConvertToImage();
}

wxColour pixel(const wxImage& img, int x, int y)
{
    return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

TEST(ChartPainter, TooSmallForAPlotShowsOnlyTheBackground)
{
    const auto results = unmeasured(5);
    std::optional<wxRect> plot = wxRect(1, 1, 1, 1);
    const wxImage img = paintToImage({71, 120}, PaintState{results}, &plot);
    EXPECT_FALSE(plot.has_value());
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            ASSERT_TRUE(testsupport::ColourNear(pixel(img, x, y), *wxWHITE, 0)) << x << "," << y;
}

TEST(ChartPainter, SelectionBandIsTranslucentCurveBlue)
{
    const auto results = unmeasured(10);  // no curve, no fill: only grid, axes, markers on the axis
    PaintState state{results};
    state.dragging = true;
    state.dragStartX = 300;
    state.dragCurrentX = 120;
    std::optional<wxRect> plot;
    const wxImage img = paintToImage({600, 300}, state, &plot);
    ASSERT_TRUE(plot.has_value());
    const int y = plot->y + plot->height / 2;
    // Alpha 40 of (68, 136, 204) over white.
    EXPECT_TRUE(testsupport::ColourNear(pixel(img, 200, y), wxColour(225, 236, 247), 3))
        << pixel(img, 200, y).GetAsString(wxC2S_CSS_SYNTAX);
    EXPECT_TRUE(testsupport::ColourNear(pixel(img, 330, y), *wxWHITE, 0));  // right of the band
    EXPECT_TRUE(testsupport::ColourNear(pixel(img, 100, y), *wxWHITE, 0));  // left of the band
}

// Outages between high values pull a Catmull-Rom curve below the X axis; the
// chart's curve must stay inside the plot. Columns near a marker (drawn on
// the axis and reaching below it) are left out.
TEST(ChartPainter, CurveAndFillStayInsideThePlot)
{
    std::vector<ScanResult> results;
    const std::int64_t latencies[] = {90, 95, -1, 98, 92, 100, -1, -1, 97, 99, 3, 100, 96};
    for (std::size_t i = 0; i < std::size(latencies); ++i) {
        ScanResult r;
        r.scanned_at = 1717200000 + static_cast<std::int64_t>(i) * 60;
        r.latency_ms = latencies[i];
        r.status = latencies[i] >= 0 ? ProbeStatus::Available : ProbeStatus::Timeout;
        results.push_back(r);
    }
    std::optional<wxRect> plot;
    const wxImage img = paintToImage({600, 300}, PaintState{results}, &plot);
    ASSERT_TRUE(plot.has_value());
    testsupport::SaveScreenshot(img, "latency_chart_outages");
    const int axisY = plot->y + plot->height - 1;
    const auto range = visibleRange(static_cast<int>(results.size()), 0, -1);
    const auto points = pointPositions(results, range, yScale(100 * 100).top, *plot);  // 100 ms in hundredths
    int checked = 0;
    for (int x = plot->x + 1; x < plot->x + plot->width; ++x) {
        bool nearMarker = false;
        for (const auto& p : points)
            nearMarker = nearMarker || std::abs(p.m_x - x) <= 6;
        if (nearMarker)
            continue;
        // Below the axis there are only the grey time labels; the curve's blue never shows there.
        for (int y = axisY + 1; y < img.GetHeight(); ++y) {
            const wxColour c = pixel(img, x, y);
            ASSERT_FALSE(c.Blue() > c.Red() + 40) << "curve colour at " << x << "," << y;
        }
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

TEST(ChartPainter, LabelsReadOnTheBackground)
{
    const auto results = unmeasured(3);
    std::optional<wxRect> plot;
    const wxImage img = paintToImage({600, 300}, PaintState{results}, &plot);
    ASSERT_TRUE(plot.has_value());
    // The Y labels sit left of the plot: their darkest pixels are the text colour.
    double strongest = 1.0;
    for (int y = plot->y; y < plot->y + plot->height; ++y)
        for (int x = 0; x < plot->x - 2; ++x)
            strongest = std::max(strongest, contrast::Ratio(pixel(img, x, y), *wxWHITE));
    EXPECT_GE(strongest, 3.8);
}

class ChartHint : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("tv_chart_hint_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "xx.lng") << "chart.hint_zoomed = %d of %d shown\nchart.hint_drag = Drag me\n";
        Translations::instance().loadDirectory(dir_.string());
        ASSERT_TRUE(Translations::instance().setLanguage("xx"));
    }
    void TearDown() override
    {
        // Leave no language behind for later tests in the same process.
        Translations::instance().loadDirectory((dir_ / "missing").string());
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(ChartHint, FollowsTheZoom)
{
    struct Case {
        int n, zoomFirst, zoomLast;
        const char* hint;
    };
    const Case cases[] = {
        {1, 0, -1, ""},  // one result: nothing to drag across
        {2, 0, -1, "Drag me"},
        {288, 0, -1, "Drag me"},
        {288, 10, 49, "40 of 288 shown"},
        {288, 0, 286, "287 of 288 shown"},
        {288, 1, -1, "287 of 288 shown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hintText(visibleRange(c.n, c.zoomFirst, c.zoomLast), c.n), c.hint)
            << c.n << " " << c.zoomFirst << ".." << c.zoomLast;
}

} // namespace
