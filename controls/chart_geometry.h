#pragma once
// Arithmetic of the latency chart: visible range, Y scale, pixel positions,
// curve control points, fill runs and the mapping of mouse x to a result.
// Pure functions, so tests check them without a display.
#include <wx/gdicmn.h>
#include <wx/geometry.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/scan_result.h"

namespace chart {

/// Distances of the plot area from the client edges, in pixels.
struct Insets {
    int left = 52;
    int top = 10;
    int right = 10;
    int bottom = 28;
};

/// The shown slice of the series: indices first .. first + count - 1.
struct VisibleRange {
    int first = 0;
    int last = -1;
    int count = 1;
};

/// zoomLast below 0 or not below n means "up to the last result"; count is at least 1.
VisibleRange visibleRange(int n, int zoomFirst, int zoomLast);

/// True when the range leaves out results at either end.
bool isZoomed(const VisibleRange& range, int n);

/// The plot rectangle for a client size; nullopt when it would be narrower or lower than 10 pixels.
std::optional<wxRect> plotArea(const wxSize& client, const Insets& insets = {});

struct YScale {
    std::int64_t step = 1;
    std::int64_t top = 1;
};

/// The chart's unit of latency: hundredths of a millisecond, the finest a
/// latency is shown in; -1 when not measured.
std::int64_t chartLatency(const ScanResult& result);

/// Largest latency >= 0 in the range (chart units, at least 1), and whether any latency there is >= 0.
std::pair<std::int64_t, bool> maxLatency(const std::vector<ScanResult>& results, const VisibleRange& range);

/// The first round step that gives fewer than six lines (else max / 4), and the top as a multiple of it.
YScale yScale(std::int64_t max);

/// The label of value v (chart units) on a scale of this step: milliseconds,
/// with two decimals while the step is below one.
wxString valueLabel(std::int64_t v, std::int64_t step);

/// Pixel row of value v on a plot whose top value is top.
int valueToY(double v, double top, const wxRect& plot);

/// Pixel column of the i-th of count shown points.
double pointX(int i, int count, const wxRect& plot);

/// Every k-th shown result gets a time label, so that labels are about 60 pixels apart.
int labelStride(int count, int plotWidth);

/// Positions of the shown points; unmeasured latencies lie on the X axis.
std::vector<wxPoint2DDouble> pointPositions(const std::vector<ScanResult>& results, const VisibleRange& range,
                                            std::int64_t top, const wxRect& plot);

/// Bezier control points of the segment from point i to point i + 1 of a monotone cubic
/// through the points: each segment runs between its two ends without overshooting
/// either, so the curve never dips below the X axis next to an outage nor rises
/// above the top of the scale next to a spike.
std::pair<wxPoint2DDouble, wxPoint2DDouble> segmentControls(const std::vector<wxPoint2DDouble>& points, int i);

/// The shown points that get a marker. All of them while they fit side by side
/// (diameter apart); beyond that one per run of consecutive points, the one with
/// the worst outcome (error, refused, timeout, available), so failures stay visible.
std::vector<int> markerIndices(const std::vector<ScanResult>& results, const VisibleRange& range, int plotWidth,
                               int diameter);

/// Stretches of consecutive measured points (shown indices, inclusive) with at least two points.
std::vector<std::pair<int, int>> fillRuns(const std::vector<ScanResult>& results, const VisibleRange& range);

/// The result under client x; 0 without results or without a plot width.
int indexAtX(int x, const wxRect& plot, int n, int zoomFirst, int zoomLast);

/// The zoom (first, last) a drag from x0 to x1 selects, or nullopt when it is too short or
/// both ends fall on the same result.
std::optional<std::pair<int, int>> zoomForDrag(int x0, int x1, const wxRect& plot, int n, int zoomFirst,
                                               int zoomLast);

/// The selection band's left and right x, clipped to the plot; empty when left >= right.
std::optional<std::pair<int, int>> selectionBand(int startX, int currentX, const wxRect& plot);

/// Left x of a time label centred on centreX, moved inwards where it would
/// stick out of the client area (the first and last points lie on the plot's edges).
int timeLabelLeft(int centreX, int labelWidth, int clientWidth);

/// "%H:%M" of the local time of t; "--:--" when the time cannot be represented.
wxString timeLabel(std::int64_t t);

/// Width in pixels of a label as it will be drawn.
using LabelWidth = std::function<int(const wxString&)>;

/// Seconds between time labels for a range of span seconds: the smallest of
/// the usual steps (seconds, minutes, hours, days) whose labels, each with
/// room for one more beside it, fit into width pixels.
std::int64_t timeTickStep(std::int64_t span, int width, const LabelWidth& measure);

struct TimeTick {
    int index = 0;  ///< of the shown point the label stands under
    int left = 0;   ///< x of the label's left edge
    wxString label;
};

/// The time axis's labels for shown points at times (ascending) and x
/// positions xs: the first point, then the first point of each new step
/// (whole minutes, hours, days in local time), each label at the step's
/// resolution, so no two neighbours read the same. When the range spans
/// days, the first label of each day carries its date (dateFormat, DD for the
/// day and MM for the month); steps of a day or more show only dates. Labels that would overlap
/// the one before (points close in x) are left out.
std::vector<TimeTick> timeTicks(const std::vector<std::int64_t>& times, const std::vector<int>& xs, int clientWidth,
                                const LabelWidth& measure, const wxString& dateFormat);

} // namespace chart
