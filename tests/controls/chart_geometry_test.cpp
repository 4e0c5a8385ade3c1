/*
 * Checks the geometry behind the latency chart: the y scale's step and top, the visible range of a
 * zoomed series, the plot rectangle inside the client, value and point positions, curve control
 * points, marker thinning, index lookup and drag zoom from an x position, and local-time axis
 * labels. Most tests are tables of cases, each run through the function under test. On the chart
 * side latencies count hundredths of a millisecond, so 10 ms is 1000. The time-label tests change
 * the TZ environment variable through a fixture that puts it back afterwards.
 */
#include "controls/chart_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace chart;

// Builds a series from a pattern: 'M' measured (latency = index * 10), '-' no latency.
std::vector<ScanResult> series(const std::string& pattern)
{
    std::vector<ScanResult> results;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        ScanResult r;
        // Only 'M' gets a latency, so "-MM-" gives -1, 10, 20 and -1 ms; any other character
        // becomes an unmeasured timeout.
        r.latency_ms = pattern[i] == 'M' ? static_cast<std::int64_t>(i) * 10 : -1;
        r.status = pattern[i] == 'M' ? ProbeStatus::Available : ProbeStatus::Timeout;
        results.push_back(r);
    }
    return results;
}

TEST(ChartGeometry, YScaleSteps)
{
    struct Case {
        std::int64_t max, step, top;
    };
    // Each case gives the largest latency and the expected step and top; top is the first multiple
    // of step at or above max, so 7 with step 2 gives 8, and 101 with step 20 gives 120.
    const Case cases[] = {
        {0, 1, 1},  // all latencies negative: the caller's max of 1
        {1, 1, 1},
        {5, 1, 5},
        {6, 2, 6},
        {7, 2, 8},
        {11, 2, 12},
        {12, 5, 15},
        {37, 10, 40},
        {100, 20, 100},
        {101, 20, 120},
        {2999, 500, 3000},
        {59999, 10000, 60000},
        {60000, 20000, 60000},
        {2999999, 500000, 3000000},
        {3000000, 750000, 3000000},  // no table step gives fewer than six lines
        {3000001, 750000, 3750000},
        {1000000000, 250000000, 1000000000},
    };
    for (const Case& c : cases) {
        const YScale s = yScale(c.max);
        EXPECT_EQ(s.step, c.step) << "max " << c.max;
        EXPECT_EQ(s.top, c.top) << "max " << c.max;
    }
}

TEST(ChartGeometry, VisibleRange)
{
    struct Case {
        int n, zoomFirst, zoomLast;
        int first, last, count;
    };
    // A zoomLast of -1 means no zoom, and a zoomLast past the end is cut to the last index: {10,
    // 0, 99} shows 0 to 9, and {10, 2, 5} shows four results.
    const Case cases[] = {
        {10, 0, -1, 0, 9, 10}, {10, 0, 10, 0, 9, 10}, {10, 0, 99, 0, 9, 10}, {10, 2, 5, 2, 5, 4},
        {10, 3, 3, 3, 3, 1},   {1, 0, -1, 0, 0, 1},   {0, 0, -1, 0, -1, 1},
    };
    for (const Case& c : cases) {
        const VisibleRange r = visibleRange(c.n, c.zoomFirst, c.zoomLast);
        EXPECT_EQ(r.first, c.first) << c.n << " " << c.zoomFirst << " " << c.zoomLast;
        EXPECT_EQ(r.last, c.last) << c.n << " " << c.zoomFirst << " " << c.zoomLast;
        EXPECT_EQ(r.count, c.count) << c.n << " " << c.zoomFirst << " " << c.zoomLast;
    }
    // isZoomed is true only when the range leaves out results at one end or the other.
    EXPECT_FALSE(isZoomed(visibleRange(10, 0, -1), 10));
    EXPECT_TRUE(isZoomed(visibleRange(10, 1, -1), 10));
    EXPECT_TRUE(isZoomed(visibleRange(10, 0, 8), 10));
    EXPECT_FALSE(isZoomed(visibleRange(1, 0, -1), 1));
}

TEST(ChartGeometry, PlotAreaInsetsAndMinimum)
{
    // The plot is inset 52 pixels on the left, 10 at the top, 10 on the right and 28 at the
    // bottom: 600 - 52 - 10 = 538 and 300 - 10 - 28 = 262.
    EXPECT_EQ(plotArea({600, 300}), wxRect(52, 10, 538, 262));
    // 72 by 48 is the smallest client that still leaves a 10 by 10 plot; one pixel less either way
    // leaves no plot.
    EXPECT_EQ(plotArea({72, 48}), wxRect(52, 10, 10, 10));
    EXPECT_FALSE(plotArea({71, 300}).has_value());
    EXPECT_FALSE(plotArea({600, 47}).has_value());
}

TEST(ChartGeometry, ValueAndPointPositions)
{
    const wxRect plot(52, 10, 400, 200);
    struct YCase {
        double v, top;
        int y;
    };
    // Zero lands on the plot's last row, 209 (10 + 200 - 1), and the top value a full height above
    // it at 9; 10 of 40 is a quarter of 200 pixels up, 159, and 37 of 40 is 185 up, 24.
    const YCase ys[] = {{0, 40, 209}, {40, 40, 9}, {10, 40, 159}, {37, 40, 24}, {1, 3, 143}};
    for (const YCase& c : ys)
        EXPECT_EQ(valueToY(c.v, c.top, plot), c.y) << c.v << "/" << c.top;

    struct XCase {
        int i, count;
        double x;
    };
    // A single point sits in the middle, 52 + 200; more points spread from the left edge 52 to 452
    // in equal steps, and for seven points the step of 400 / 6 comes out as 66 whole pixels,
    // putting the second at 118.
    const XCase xs[] = {{0, 1, 252}, {0, 2, 52}, {1, 2, 452}, {1, 3, 252}, {1, 7, 118}, {6, 7, 452}};
    for (const XCase& c : xs)
        EXPECT_DOUBLE_EQ(pointX(c.i, c.count, plot), c.x) << c.i << " of " << c.count;
}

TEST(ChartGeometry, UnmeasuredPointsLieOnTheAxis)
{
    const wxRect plot(52, 10, 400, 200);
    const auto results = series("-MM-");  // latencies -, 10, 20, -
    const auto points = pointPositions(results, visibleRange(4, 0, -1), 2000, plot);  // 20 ms in chart units
    ASSERT_EQ(points.size(), 4u);
    // Both unmeasured points lie on the axis at 209, and 10 ms of a 20 ms top lies half the height
    // up, at 109.
    EXPECT_DOUBLE_EQ(points[0].m_y, 209);
    EXPECT_DOUBLE_EQ(points[1].m_y, 109);
    EXPECT_DOUBLE_EQ(points[2].m_y, 9);
    EXPECT_DOUBLE_EQ(points[3].m_y, 209);
}

TEST(ChartGeometry, MaxLatencyIgnoresMissingValuesAndHiddenResults)
{
    auto results = series("MMM-M");  // 0, 10, 20, -, 40 ms; the chart counts hundredths of one
    // Returns the largest chart latency in the range and whether any result there was measured; 40
    // ms becomes 4000.
    EXPECT_EQ(maxLatency(results, visibleRange(5, 0, -1)), std::make_pair<std::int64_t>(4000, true));
    EXPECT_EQ(maxLatency(results, visibleRange(5, 0, 2)), std::make_pair<std::int64_t>(2000, true));
    // With only the unmeasured result in range the max falls back to 1, paired with false.
    EXPECT_EQ(maxLatency(results, visibleRange(5, 3, 3)), std::make_pair<std::int64_t>(1, false));
    EXPECT_EQ(maxLatency(results, visibleRange(5, 0, 0)), std::make_pair<std::int64_t>(1, true));  // latency 0
}

TEST(ChartGeometry, LatenciesBelowAMillisecondKeepTheirHundredths)
{
    std::vector<ScanResult> results(3);
    for (ScanResult& r : results)
        r.status = ProbeStatus::Available;
    results[0].latency_ms = 0;
    results[0].latency_us = 210;
    results[1].latency_ms = 0;
    results[1].latency_us = 480;
    results[2].latency_ms = 2;  // a result stored before microseconds were kept
    // With microseconds kept, 210 us becomes 21 hundredths; without them the 2 ms gives 200.
    EXPECT_EQ(chartLatency(results[0]), 21);
    EXPECT_EQ(chartLatency(results[2]), 200);
    // Range 0..1 leaves out the third result, so the max is the 480 us, 48.
    EXPECT_EQ(maxLatency(results, visibleRange(3, 0, 1)), std::make_pair<std::int64_t>(48, true));
    // Two loopback answers no longer lie on one line at "0".
    const wxRect plot(52, 10, 400, 200);
    const auto points = pointPositions(results, visibleRange(3, 0, 1), yScale(48).top, plot);
    ASSERT_EQ(points.size(), 2u);
    // On the scale yScale gives for 48, the 21-hundredth point lies more than 50 pixels below the
    // 48-hundredth one.
    EXPECT_GT(points[0].m_y, points[1].m_y + 50);
}

TEST(ChartGeometry, ValueLabelsShowHundredthsOnlyOnFineScales)
{
    struct Case {
        std::int64_t v, step;
        const char* label;
    };
    // Values and steps count hundredths of a millisecond: a step under 100 keeps two decimals, 25
    // as "0.25", while a step of 100 or more shows whole milliseconds, 5000 as "50".
    const Case cases[] = {
        {0, 10, "0.00"}, {10, 10, "0.10"}, {25, 5, "0.25"}, {150, 50, "1.50"},
        {0, 100, "0"},   {200, 100, "2"},  {5000, 1000, "50"}, {150000, 50000, "1500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueLabel(c.v, c.step), c.label) << c.v << " step " << c.step;
}

TEST(ChartGeometry, LabelStride)
{
    struct Case {
        int count, width, stride;
    };
    // In 538 pixels about nine labels fit: 18 points need every second one, 288 / 32 = 9 and 10000
    // / 1115 is just under 9; in 60 pixels only one of 100 points gets a label.
    const Case cases[] = {{1, 538, 1}, {8, 538, 1}, {9, 538, 1}, {10, 538, 1}, {18, 538, 2}, {288, 538, 32},
                          {10000, 538, 1115}, {100, 60, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(labelStride(c.count, c.width), c.stride) << c.count << " in " << c.width;
}

TEST(ChartGeometry, FillRunsSplitAtMissingValues)
{
    struct Case {
        const char* pattern;
        std::vector<std::pair<int, int>> runs;
    };
    // Runs are (first, last) pairs of neighbouring measured points, and a run needs at least two
    // of them.
    const Case cases[] = {
        {"M", {}},
        {"MM", {{0, 1}}},
        {"MM-MMM", {{0, 1}, {3, 5}}},  // a failed probe splits the fill into two stretches
        {"M-M-M", {}},                  // single points fill nothing
        {"--MM--", {{2, 3}}},
        {"----", {}},
        {"MMMM", {{0, 3}}},
    };
    for (const Case& c : cases) {
        const auto results = series(c.pattern);
        EXPECT_EQ(fillRuns(results, visibleRange(static_cast<int>(results.size()), 0, -1)), c.runs) << c.pattern;
    }
    // Runs are counted in shown positions, not series indices.
    const auto results = series("M-MMM");
    // Range 1..3 shows "-MM", so the run is shown positions 1 and 2, not series indices 2 and 3.
    EXPECT_EQ(fillRuns(results, visibleRange(5, 1, 3)), (std::vector<std::pair<int, int>>{{1, 2}}));
}

// A point of the cubic Bezier a, c1, c2, b at t.
wxPoint2DDouble bezierAt(const wxPoint2DDouble& a, const wxPoint2DDouble& c1, const wxPoint2DDouble& c2,
                         const wxPoint2DDouble& b, double t)
{
    // Bernstein form with u = 1 - t: t = 0 gives a and t = 1 gives b.
    const double u = 1 - t;
    return a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + b * (t * t * t);
}

// Series as a window shows them: outages (latency -1, on the X axis) next to
// measured values, spikes to the top of the scale, and more results than
// pixel columns. Every segment of the curve must stay between its two ends,
// so nothing is drawn below the X axis or above the top of the scale.
TEST(ChartGeometry, CurveStaysBetweenItsPointsNextToOutagesAndSpikes)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> latencies;
        int plotWidth;
    };
    // A latency of -1 becomes a timeout; the last case squeezes 16 results into 10 pixels.
    const Case cases[] = {
        {"outage between high values", {80, 90, -1, 95, 85}, 400},
        {"outages at both ends", {-1, 100, 100, -1}, 400},
        {"spike to the top", {10, 12, 100, 11, 10}, 400},
        {"steps", {10, 10, 90, 90, 10, 10}, 300},
        {"a single outage in a long flat run", {40, 40, 40, 40, -1, 40, 40, 40, 40}, 400},
        {"more results than columns", {50, -1, 50, 100, -1, -1, 100, 0, 70, -1, 100, 3, 99, -1, 60, 60}, 10},
    };
    const wxRect plot(52, 10, 400, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScanResult> results;
        for (std::int64_t latency : c.latencies) {
            ScanResult r;
            r.latency_ms = latency;
            r.status = latency >= 0 ? ProbeStatus::Available : ProbeStatus::Timeout;
            results.push_back(r);
        }
        const wxRect area(plot.x, plot.y, c.plotWidth, plot.height);
        const VisibleRange range = visibleRange(static_cast<int>(results.size()), 0, -1);
        // The scale top comes from the visible max, so a spike reaches the top line.
        const auto points = pointPositions(results, range, yScale(maxLatency(results, range).first).top, area);
        for (int i = 0; i + 1 < static_cast<int>(points.size()); ++i) {
            // Segment i runs from points[i] to points[i + 1], bent by the two control points
            // returned for it.
            const auto [c1, c2] = segmentControls(points, i);
            const double low = std::min(points[i].m_y, points[i + 1].m_y);
            const double high = std::max(points[i].m_y, points[i + 1].m_y);
            // Samples 101 values of t; the 1e-9 slack only absorbs floating-point rounding.
            for (int k = 0; k <= 100; ++k) {
                const wxPoint2DDouble p = bezierAt(points[i], c1, c2, points[i + 1], k / 100.0);
                ASSERT_GE(p.m_y, low - 1e-9) << "segment " << i << " at t " << k / 100.0;
                ASSERT_LE(p.m_y, high + 1e-9) << "segment " << i << " at t " << k / 100.0;
                ASSERT_GE(p.m_x, points[i].m_x - 1e-9) << "segment " << i; // never runs backwards
                ASSERT_LE(p.m_x, points[i + 1].m_x + 1e-9) << "segment " << i;
            }
        }
    }
}

TEST(ChartGeometry, CurveIsSmoothWhereTheDataRunsStraight)
{
    // Points on a line: the control points lie on it too, a third of the way along.
    const std::vector<wxPoint2DDouble> line = {{0, 200}, {60, 170}, {120, 140}, {180, 110}};
    // Segment 1 runs from (60, 170) to (120, 140); a third of the way is 20 pixels across and 10
    // up, giving (80, 160) and (100, 150).
    const auto [c1, c2] = segmentControls(line, 1);
    EXPECT_DOUBLE_EQ(c1.m_x, 80);
    EXPECT_DOUBLE_EQ(c1.m_y, 160);
    EXPECT_DOUBLE_EQ(c2.m_x, 100);
    EXPECT_DOUBLE_EQ(c2.m_y, 150);
    // At a peak the tangent is level.
    const std::vector<wxPoint2DDouble> peak = {{0, 100}, {60, 20}, {120, 100}};
    // At the peak (60, 20) the control points on both sides take its y, so the curve is level
    // there.
    EXPECT_DOUBLE_EQ(segmentControls(peak, 0).second.m_y, 20);
    EXPECT_DOUBLE_EQ(segmentControls(peak, 1).first.m_y, 20);
}

TEST(ChartGeometry, MarkersThinOutButKeepFailures)
{
    // Every result is available at 20 ms unless listed in special with another status.
    auto series = [](int n, std::vector<std::pair<int, ProbeStatus>> special) {
        std::vector<ScanResult> results(n);
        for (auto& r : results) {
            r.status = ProbeStatus::Available;
            r.latency_ms = 20;
        }
        for (auto [i, status] : special)
            results[i].status = status;
        return results;
    };
    // Room for every marker: all of them.
    auto few = series(10, {});
    EXPECT_EQ(markerIndices(few, visibleRange(10, 0, -1), 538, 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A day of results every minute in 538 pixels: at most one marker per 8 pixels.
    auto day = series(1440, {{700, ProbeStatus::Timeout}, {1203, ProbeStatus::Error}, {1204, ProbeStatus::Refused}});
    const auto marked = markerIndices(day, visibleRange(1440, 0, -1), 538, 8);
    // 538 / 8 = 67, so between 66 and 68 markers.
    EXPECT_LE(marked.size(), 538u / 8 + 1);
    EXPECT_GE(marked.size(), 538u / 8 - 1);
    EXPECT_TRUE(std::is_sorted(marked.begin(), marked.end()));
    // The timeout at 700 and the error at 1203 must keep their markers through the thinning.
    for (int failure : {700, 1203})
        EXPECT_NE(std::find(marked.begin(), marked.end(), failure), marked.end()) << failure;
    // Indices count shown points, not series positions.
    const auto zoomed = markerIndices(day, visibleRange(1440, 690, 709), 538, 8);
    // Range 690..709 is 20 results in 538 pixels, room for all of them; shown index 10 is series
    // index 700.
    EXPECT_EQ(zoomed.size(), 20u);
    EXPECT_EQ(zoomed[10], 10);
    EXPECT_EQ(markerIndices(day, visibleRange(1440, 0, -1), 0, 8).size(), 1u); // no room: one marker
}

TEST(ChartGeometry, IndexUnderX)
{
    const wxRect plot(52, 10, 400, 200);
    struct Case {
        int x, n, zoomFirst, zoomLast, index;
    };
    // Five points over 400 pixels lie 100 apart; x is clamped into the plot. In zoom 2..6 the
    // middle x 252 is shown index 2, returned as series index 4; with no results the answer is 0.
    const Case cases[] = {
        {52, 5, 0, -1, 0},    {452, 5, 0, -1, 4}, {0, 5, 0, -1, 0},     {900, 5, 0, -1, 4},
        {152, 5, 0, -1, 1},   {102, 5, 0, -1, 1},  // t = 0.125, 0.5 rounds away from zero
        {101, 5, 0, -1, 0},   {252, 11, 2, 6, 4},  {100, 0, 0, -1, 0},  {300, 5, 3, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexAtX(c.x, plot, c.n, c.zoomFirst, c.zoomLast), c.index)
            << "x " << c.x << " n " << c.n << " zoom " << c.zoomFirst << ".." << c.zoomLast;
    // A plot of zero width gives index 0.
    EXPECT_EQ(indexAtX(100, wxRect(52, 10, 0, 200), 5, 0, -1), 0);
}

TEST(ChartGeometry, ZoomForDrag)
{
    const wxRect plot(52, 10, 400, 200);
    struct Case {
        const char* name;
        int x0, x1, n, zoomFirst, zoomLast;
        std::optional<std::pair<int, int>> zoom;
    };
    // 101 results over 400 pixels are 4 apart: 100 and 104 fall on indices 12 and 13, yet a drag
    // under five pixels is ignored; 352 back to 152 gives (25, 75). Three results lie 200 apart,
    // so x 60 and 100 both fall on index 0. In zoom 20..40 the 21 shown results are 20 apart, so
    // 52 to 252 is shown 0 to 10, series 20 to 30.
    const Case cases[] = {
        {"four pixels do not zoom", 100, 104, 101, 0, -1, std::nullopt},
        {"five pixels zoom", 100, 105, 101, 0, -1, std::make_pair(12, 13)},
        {"backwards drag", 352, 152, 101, 0, -1, std::make_pair(25, 75)},
        {"both ends on one result", 60, 100, 3, 0, -1, std::nullopt},
        {"beyond the plot clamps", 0, 1000, 10, 0, -1, std::make_pair(0, 9)},
        {"zoom narrows a zoom", 52, 252, 101, 20, 40, std::make_pair(20, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zoomForDrag(c.x0, c.x1, plot, c.n, c.zoomFirst, c.zoomLast), c.zoom);
    }
}

TEST(ChartGeometry, SelectionBandIsClipped)
{
    const wxRect plot(52, 10, 400, 200);
    EXPECT_EQ(selectionBand(100, 200, plot), std::make_pair(100, 200));
    EXPECT_EQ(selectionBand(200, 100, plot), std::make_pair(100, 200));
    // The ends are put in order and clipped to the plot's columns 52 to 451 (52 + 400 - 1).
    EXPECT_EQ(selectionBand(0, 1000, plot), std::make_pair(52, 451));
    // A band with equal ends, or one wholly outside the plot, gives nothing.
    EXPECT_FALSE(selectionBand(120, 120, plot).has_value());
    EXPECT_FALSE(selectionBand(0, 40, plot).has_value());  // wholly left of the plot
}

TEST(ChartGeometry, TimeLabelsStayInsideTheClientArea)
{
    struct Case {
        int centre, width, client, left;
    };
    // The label is centred, 200 - 30 / 2 = 185, then kept between 0 and client minus width, 400 -
    // 30 = 370.
    for (const Case& c : {Case{200, 30, 400, 185},   // centred where there is room
                          Case{390, 30, 400, 370},   // the last point: pulled in from the right
                          Case{10, 30, 400, 0},      // never left of the client area
                          Case{50, 60, 40, 0}}) {    // wider than the client: from its left edge
        EXPECT_EQ(timeLabelLeft(c.centre, c.width, c.client), c.left) << c.centre;
    }
}

class ChartTimeLabel : public ::testing::Test {
protected:
    // Saves TZ if it is set, so TearDown can restore it, or unset it when it was absent.
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
    }
    void UseZone(const char* zone)
    {
        // setenv and tzset are POSIX; tzset makes the C library reread TZ before the next
        // local-time conversion.
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(ChartTimeLabel, LocalHoursAndMinutes)
{
    struct Case {
        const char* zone;
        std::int64_t t;
        const char* label;
    };
    // Each case gives a POSIX TZ string, seconds since 1970 UTC and the local HH:MM expected; -60
    // is one minute before 1970 and wraps to 23:59 of the day before.
    const Case cases[] = {
        {"UTC", 0, "00:00"},
        {"UTC", 13 * 3600 + 5 * 60 + 59, "13:05"},
        {"UTC", 1717200000 + 23 * 3600 + 59 * 60, "23:59"},
        {"UTC", -60, "23:59"},
        {"UTC", INT64_MAX, "--:--"}, // beyond what the calendar conversion handles
        // A zone half an hour off the hour: a label in UTC would read 00:00.
        {"IST-5:30", 0, "05:30"},
        {"IST-5:30", 13 * 3600 + 5 * 60, "18:35"},
        {"EST5EDT,M3.2.0,M11.1.0", 1717200000, "20:00"}, // 2024-06-01 00:00 UTC, daylight saving time
    };
    for (const Case& c : cases) {
        UseZone(c.zone);
        EXPECT_EQ(timeLabel(c.t), c.label) << c.zone << " t " << c.t;
    }
}

// Labels 7 pixels a character wide, as a test font would have them.
int sevenPerChar(const wxString& text)
{
    return 7 * static_cast<int>(text.length());
}

TEST(ChartTimeTicks, StepComesFromTheRange)
{
    struct Case {
        std::int64_t span;
        std::int64_t step;
    };
    // 600 pixels: at most six "00:00" labels with room beside them, four "00:00:00".
    const Case cases[] = {
        {0, 1},
        {20, 10},
        {60, 30},
        {180, 60},
        {300, 60},
        {3600, 900},
        {6 * 3600, 7200},
        {86400, 6 * 3600},
        {7 * 86400, 2 * 86400},
        {60 * 86400, 14 * 86400},
        {365 * 86400, 91 * 86400},
    };
    // Each span in seconds maps to a tick step in seconds; a zero span gives 1.
    for (const Case& c : cases)
        EXPECT_EQ(timeTickStep(c.span, 600, sevenPerChar), c.step) << "span " << c.span;
}

class ChartTimeTicksAt : public ChartTimeLabel {
protected:
    /// Labels of points every `every` seconds from `start`, spread evenly over width pixels.
    std::vector<std::string> labels(std::int64_t start, std::int64_t every, int count, int width = 600)
    {
        std::vector<std::int64_t> times;
        std::vector<int> xs;
        for (int i = 0; i < count; ++i) {
            times.push_back(start + i * every);
            // Positions spread over 0 to width - 1; a single point sits at width / 2.
            xs.push_back(count > 1 ? i * (width - 1) / (count - 1) : width / 2);
        }
        std::vector<std::string> out;
        // right starts far to the left so the first label always passes the overlap check.
        int right = -1000;
        // "MM/DD" is the format handed in for the date part of a label.
        for (const TimeTick& tick : timeTicks(times, xs, width, sevenPerChar, "MM/DD")) {
            // Each label must start at or after the place where the previous one ended, as
            // sevenPerChar measures it.
            EXPECT_GE(tick.left, right) << "labels overlap";
            right = tick.left + sevenPerChar(tick.label);
            out.push_back(tick.label.utf8_string());
        }
        return out;
    }
};

TEST_F(ChartTimeTicksAt, NoLabelRepeatsAndDatesShowWhereTheRangeSpansDays)
{
    UseZone("UTC");
    const std::int64_t day = 1797292800;  // 2026-12-15 00:00 UTC
    using Labels = std::vector<std::string>;
    struct Case {
        const char* what;
        std::int64_t start, every;
        int count;
        Labels expected;
    };
    // A date prefix appears on the first tick and where a tick falls in a new day, as in "12/15
    // 00:00"; seconds show when the step is under a minute.
    const Case cases[] = {
        // Three minutes of checks every 20 s: one label a minute, not "15:17, 15:17".
        {"minutes", day + 15 * 3600 + 17 * 60 + 10, 20, 10, Labels{"15:17", "15:18", "15:19", "15:20"}},
        {"seconds", day + 15 * 3600 + 17 * 60, 2, 11, Labels{"15:17:00", "15:17:10", "15:17:20"}},
        {"hours over midnight", day - 4 * 3600, 3600, 9,
         Labels{"12/14 20:00", "22:00", "12/15 00:00", "02:00", "04:00"}},
        {"days", day, 86400, 8, Labels{"12/15", "12/17", "12/19", "12/21"}},
        {"one check", day + 60, 0, 1, Labels{"00:01:00"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labels(c.start, c.every, c.count), c.expected) << c.what;
}

TEST_F(ChartTimeTicksAt, StepsStartOnTheLocalHour)
{
    // Half an hour off UTC: the hours of the axis are the local ones.
    UseZone("IST-5:30");
    const std::int64_t start = 1797292800;  // 05:30 local
    // The first point at 05:30 keeps its own label, and the ticks after it fall on whole local
    // hours.
    EXPECT_EQ(labels(start, 1800, 9), (std::vector<std::string>{"05:30", "06:00", "07:00", "08:00", "09:00"}));
}

TEST_F(ChartTimeTicksAt, CrowdedPointsLeaveLabelsOutRatherThanOverlap)
{
    UseZone("UTC");
    // A day of checks every minute, squeezed into 200 pixels.
    const auto shown = labels(1797292800, 60, 1440, 200);
    ASSERT_FALSE(shown.empty());
    // 1440 points in 200 pixels leave room for at most four labels, none the same as the one
    // before it.
    EXPECT_LE(shown.size(), 4u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]);
}

} // namespace
