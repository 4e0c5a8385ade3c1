/*
 * Stateless geometry and labelling for a chart of ScanResult latencies: the visible index range
 * under zoom, the y scale and its labels, point positions and the Bézier control points of a
 * shape-preserving curve, which points carry markers, which stretches get a fill, and the mapping
 * of mouse x to result index for drag zoom. Latencies are held in units of 10 µs, and labels print
 * them as milliseconds. Most functions take the VisibleRange built by visibleRange, so they agree
 * on which results are shown. Time-axis labels pick a tick step from a fixed list so that they
 * fit, and are rendered in local time.
 */
#include "controls/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace chart {

VisibleRange visibleRange(int n, int zoomFirst, int zoomLast)
{
    VisibleRange r;
    // A negative or too large zoomLast means the range ends at the last result; zoomFirst is used
    // as given.
    r.last = (zoomLast < 0 || zoomLast >= n) ? n - 1 : zoomLast;
    r.first = zoomFirst;
    // count is never below 1: with n = 0 and no zoom, last = -1 and first = 0 give 0, raised to 1,
    // so callers must still check the result count.
    r.count = std::max(1, r.last - r.first + 1);
    return r;
}

bool isZoomed(const VisibleRange& range, int n)
{
    // Zoomed when either end is cut: with n = 10, the range 0..9 is not zoomed, while 2..9 or 0..8
    // is.
    return range.first >= 1 || range.last < n - 1;
}

std::optional<wxRect> plotArea(const wxSize& client, const Insets& insets)
{
    wxRect plot(insets.left, insets.top, client.x - insets.left - insets.right,
                client.y - insets.top - insets.bottom);
    // Under 10 pixels either way nothing is drawn, and the caller gets no rectangle.
    if (plot.width < 10 || plot.height < 10)
        return std::nullopt;
    return plot;
}

std::int64_t chartLatency(const ScanResult& result)
{
    const std::int64_t micros = result.latencyMicros();
    // A negative value marks a result without a measurement; others become units of 10 µs, so 1234
    // µs gives 123.
    return micros < 0 ? -1 : micros / 10;
}

std::pair<std::int64_t, bool> maxLatency(const std::vector<ScanResult>& results, const VisibleRange& range)
{
    // Starts at 1 rather than 0, so a range with only zero latencies, or with none, still gives
    // yScale a positive maximum; hasValues tells the two cases apart.
    std::int64_t max = 1;
    bool hasValues = false;
    const int end = std::min<int>(range.first + range.count, static_cast<int>(results.size()));
    for (int i = std::max(0, range.first); i < end; ++i) {
        const std::int64_t v = chartLatency(results[i]);
        if (v >= 0) {
            hasValues = true;
            max = std::max(max, v);
        }
    }
    return {max, hasValues};
}

YScale yScale(std::int64_t max)
{
    static constexpr std::int64_t kSteps[] = {1,    2,    5,     10,    20,    50,     100,    200,    500,
                                              1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000};
    max = std::max<std::int64_t>(max, 1);
    YScale s;
    s.step = 0;
    for (std::int64_t step : kSteps) {
        // The first step that divides max into fewer than six steps wins: for max 730, step 100
        // gives 7 and step 200 gives 3, so the step is 200.
        if (max / step < 6) {
            s.step = step;
            break;
        }
    }
    // Only a max of 3,000,000 or more passes the whole table, and then the step is a quarter of
    // max.
    if (s.step == 0)
        s.step = max / 4;
    const std::int64_t up = max - 1 + s.step;
    // Rounds max up to a whole number of steps: 729 + 200 = 929, and 929 - 129 = 800 is the top.
    s.top = up - up % s.step;
    return s;
}

wxString valueLabel(std::int64_t v, std::int64_t step)
{
    // A step that is a whole number of hundreds prints whole milliseconds, otherwise two decimals:
    // v = 1250 prints 12.50 with step 50 and 12 with step 100.
    if (step % 100 == 0)
        return wxString::Format("%lld", static_cast<long long>(v / 100));
    return wxString::Format("%lld.%02lld", static_cast<long long>(v / 100), static_cast<long long>(v % 100));
}

int valueToY(double v, double top, const wxRect& plot)
{
    // Linear in v: v = 0 lands on the plot's bottom row, plot.y + height - 1, and larger values
    // rise from there; top must not be 0.
    return plot.y + plot.height - 1 - static_cast<int>((v / top) * plot.height);
}

double pointX(int i, int count, const wxRect& plot)
{
    if (count == 1)
        return plot.x + plot.width / 2;
    // Points spread evenly from plot.x to plot.x + width: with count 5 and width 400, i = 2 sits
    // 200 pixels in.
    return plot.x + static_cast<int>((static_cast<double>(i) / (count - 1)) * plot.width);
}

int labelStride(int count, int plotWidth)
{
    // About one label per 60 pixels: 300 points across 600 pixels label every 30th.
    return std::max(1, static_cast<int>(count * 60.0 / plotWidth));
}

std::vector<wxPoint2DDouble> pointPositions(const std::vector<ScanResult>& results, const VisibleRange& range,
                                            std::int64_t top, const wxRect& plot)
{
    std::vector<wxPoint2DDouble> points;
    points.reserve(range.count);
    const double axisY = plot.y + plot.height - 1;
    for (int i = 0; i < range.count; ++i) {
        const std::size_t index = static_cast<std::size_t>(range.first + i);
        if (index >= results.size())
            break;
        const std::int64_t latency = chartLatency(results[index]);
        // A result without latency sits on the axis line, so the point list keeps one entry per
        // index and indexes line up with markerIndices and fillRuns.
        const double y = latency >= 0 ? valueToY(static_cast<double>(latency), static_cast<double>(top), plot) : axisY;
        points.emplace_back(pointX(i, range.count, plot), y);
    }
    return points;
}

namespace {

// Slope of the chord from point k to point k + 1; 0 where both share an x
// (more results than pixel columns), which flattens the tangents next to it.
double chordSlope(const std::vector<wxPoint2DDouble>& p, int k)
{
    const double dx = p[k + 1].m_x - p[k].m_x;
    return dx > 0 ? (p[k + 1].m_y - p[k].m_y) / dx : 0.0;
}

// Tangent at point k of the shape-preserving (PCHIP) cubic: zero at a peak,
// a valley or a flat stretch, else the weighted harmonic mean of the two
// chords, which never exceeds three times the smaller one and so keeps every
// segment between its ends.
double tangent(const std::vector<wxPoint2DDouble>& p, int k)
{
    const int last = static_cast<int>(p.size()) - 1;
    if (last < 1)
        return 0.0;
    // The end points have only one neighbour, so they take its chord's slope.
    if (k == 0)
        return chordSlope(p, 0);
    if (k == last)
        return chordSlope(p, last - 1);
    const double before = chordSlope(p, k - 1);
    const double after = chordSlope(p, k);
    if (before * after <= 0)
        return 0.0;
    const double h0 = p[k].m_x - p[k - 1].m_x;
    const double h1 = p[k + 1].m_x - p[k].m_x;
    const double w0 = 2 * h1 + h0;
    const double w1 = h1 + 2 * h0;
    // With equal spacing h, both weights are 3h and this is the plain harmonic mean: chords 1 and
    // 3 give 6h / (3h + h) = 1.5.
    return (w0 + w1) / (w0 / before + w1 / after);
}

} // namespace

std::pair<wxPoint2DDouble, wxPoint2DDouble> segmentControls(const std::vector<wxPoint2DDouble>& points, int i)
{
    const wxPoint2DDouble& a = points[i];
    const wxPoint2DDouble& b = points[i + 1];
    // Converts the Hermite form to Bézier: each control point lies a third of the way along x from
    // its end, raised by that end's tangent times the same third.
    const double third = (b.m_x - a.m_x) / 3.0;
    const wxPoint2DDouble c1(a.m_x + third, a.m_y + tangent(points, i) * third);
    const wxPoint2DDouble c2(b.m_x - third, b.m_y - tangent(points, i + 1) * third);
    return {c1, c2};
}

std::vector<int> markerIndices(const std::vector<ScanResult>& results, const VisibleRange& range, int plotWidth,
                               int diameter)
{
    const int count = std::min<int>(range.count, static_cast<int>(results.size()) - range.first);
    std::vector<int> marked;
    if (count <= 0)
        return marked;
    const int room = std::max(1, plotWidth / std::max(diameter, 1));
    // room is how many markers fit side by side; run is how many points share one. With 500
    // points, width 400 and diameter 8, room is 50 and run is 10, giving 50 markers.
    const int run = (count + room - 1) / room; // points per marker
    // Worse outcomes win a run: error over refused over timeout over available.
    auto severity = [&](int i) {
        switch (results[range.first + i].status) {
        case ProbeStatus::Available: return 0;
        case ProbeStatus::Timeout: return 1;
        case ProbeStatus::Refused: return 2;
        default: return 3;
        }
    };
    marked.reserve(static_cast<std::size_t>((count + run - 1) / run));
    for (int start = 0; start < count; start += run) {
        int chosen = start;
        // The strict comparison keeps the earliest point among equally severe ones.
        for (int i = start + 1; i < std::min(start + run, count); ++i)
            if (severity(i) > severity(chosen))
                chosen = i;
        marked.push_back(chosen);
    }
    return marked;
}

std::vector<std::pair<int, int>> fillRuns(const std::vector<ScanResult>& results, const VisibleRange& range)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    auto close = [&](int end) {
        // A run is recorded only when it has at least two points, since a lone point gives a fill
        // no width: measured points at 0, 1, 2 and 4 give the single run (0, 2).
        if (start >= 0 && end - start >= 1)
            runs.emplace_back(start, end);
        start = -1;
    };
    for (int i = 0; i < range.count; ++i) {
        const std::size_t index = static_cast<std::size_t>(range.first + i);
        const bool measured = index < results.size() && chartLatency(results[index]) >= 0;
        if (measured) {
            if (start < 0)
                start = i;
        } else {
            close(i - 1);
        }
    }
    // Closes a run that reaches the end of the range.
    close(range.count - 1);
    return runs;
}

int indexAtX(int x, const wxRect& plot, int n, int zoomFirst, int zoomLast)
{
    if (n == 0 || plot.width < 1)
        return 0;
    const VisibleRange r = visibleRange(n, zoomFirst, zoomLast);
    if (r.last - r.first + 1 < 2)
        return r.first;
    const double t = std::clamp(static_cast<double>(x - plot.x) / plot.width, 0.0, 1.0);
    // Rounds to the nearest index: for range 10..20 with x at 45% of the width, 0.45 × 10 = 4.5
    // rounds to 5, giving index 15.
    return r.first + static_cast<int>(std::lround(t * (r.last - r.first)));
}

std::optional<std::pair<int, int>> zoomForDrag(int x0, int x1, const wxRect& plot, int n, int zoomFirst,
                                               int zoomLast)
{
    const int a = std::min(x0, x1);
    const int b = std::max(x0, x1);
    // A drag of 4 pixels or less is taken as a click, not a zoom.
    if (b - a <= 4)
        return std::nullopt;
    const int i = indexAtX(a, plot, n, zoomFirst, zoomLast);
    const int j = indexAtX(b, plot, n, zoomFirst, zoomLast);
    // Both ends on the same index would zoom to a single point, so that is refused as well.
    if (i >= j)
        return std::nullopt;
    return std::make_pair(i, j);
}

std::optional<std::pair<int, int>> selectionBand(int startX, int currentX, const wxRect& plot)
{
    const int lo = plot.x;
    const int hi = plot.x + plot.width - 1;
    const int a = std::clamp(std::min(startX, currentX), lo, hi);
    const int b = std::clamp(std::max(startX, currentX), lo, hi);
    // A band clamped to nothing, for example one wholly left of the plot, is no band.
    if (a >= b)
        return std::nullopt;
    return std::make_pair(a, b);
}

int timeLabelLeft(int centreX, int labelWidth, int clientWidth)
{
    // Centred on centreX but kept inside the client; a label wider than the client starts at 0.
    return std::max(0, std::min(centreX - labelWidth / 2, clientWidth - labelWidth));
}

namespace {

// Steps a reader counts in: seconds, minutes, hours, days.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kTickSteps[] = {1,    2,    5,    10,   15,   30,    60,    120,      300,      600,
                                       900,  1800, 3600, 7200, 10800, 21600, 43200, kDay, 2 * kDay, 7 * kDay,
                                       14 * kDay, 30 * kDay, 91 * kDay, 182 * kDay, 365 * kDay};
constexpr int kLabelGap = 8;

std::optional<std::tm> localTime(std::int64_t t)
{
    // Values outside time_t are rejected before the cast, which could not hold them.
    if (t < static_cast<std::int64_t>(std::numeric_limits<std::time_t>::min()) ||
        t > static_cast<std::int64_t>(std::numeric_limits<std::time_t>::max()))
        return std::nullopt;
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (localtime_r(&tt, &local) == nullptr)
        return std::nullopt;
    return local;
}

wxString formatLocal(std::int64_t t, const char* format)
{
    const auto local = localTime(t);
    char text[64];
    // The placeholder also covers output that would not fit the 64-byte buffer.
    if (!local || std::strftime(text, sizeof text, format, &*local) == 0)
        return "--:--";
    return wxString::FromUTF8(text);
}

// Seconds of local wall-clock time since the epoch: steps start on whole
// local minutes, hours and days.
std::int64_t localSeconds(std::int64_t t)
{
    const auto local = localTime(t);
    // Adds tm_gmtoff, the local offset east of UTC: at UTC+2, 22:30 UTC becomes 00:30 local, so
    // division by kDay places it on the next day.
    return local ? t + local->tm_gmtoff : t;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Rounds toward minus infinity, unlike plain division: floorDiv(-1, 60) is -1 where -1 / 60 is
    // 0, so times before the epoch still fall into the right step.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

const char* timeFormat(std::int64_t step)
{
    return step < 60 ? "%H:%M:%S" : "%H:%M";
}

} // namespace

std::int64_t timeTickStep(std::int64_t span, int width, const LabelWidth& measure)
{
    span = std::max<std::int64_t>(span, 0);
    for (const std::int64_t step : kTickSteps) {
        const wxString sample = step >= kDay ? wxString("00.00.") : wxString(step < 60 ? "00:00:00" : "00:00");
        const std::int64_t labels = span / step + 1;
        // Every label with as much room again beside it.
        if (labels * 2 * (measure(sample) + kLabelGap) <= std::max(width, 1))
            return step;
    }
    // When even the longest step does not fit, labels are thinned later by timeTicks' overlap
    // check.
    return kTickSteps[std::size(kTickSteps) - 1];
}

std::vector<TimeTick> timeTicks(const std::vector<std::int64_t>& times, const std::vector<int>& xs, int clientWidth,
                                const LabelWidth& measure, const wxString& dateFormat)
{
    std::vector<TimeTick> ticks;
    const std::size_t n = std::min(times.size(), xs.size());
    if (n == 0)
        return ticks;
    const auto [lowest, highest] = std::minmax_element(times.begin(), times.begin() + static_cast<long>(n));
    const std::int64_t step = timeTickStep(*highest - *lowest, clientWidth, measure);
    // Compares local calendar days, so a span that crosses local midnight adds dates to the
    // labels.
    const bool spansDays = floorDiv(localSeconds(*lowest), kDay) != floorDiv(localSeconds(*highest), kDay);
    // DD and MM in the language's text stand for the day and month.
    wxString dateText = dateFormat;
    // Percent signs must be escaped before DD and MM become directives, or the inserted %d and %m
    // would be escaped too.
    dateText.Replace("%", "%%");
    dateText.Replace("DD", "%d");
    dateText.Replace("MM", "%m");
    const std::string date = dateText.utf8_string();

    // The sentinel makes the first kept label in a multi-day span carry its date.
    std::int64_t lastDay = std::numeric_limits<std::int64_t>::min();
    int lastRight = std::numeric_limits<int>::min();
    std::int64_t previousBucket = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t local = localSeconds(times[i]);
        const std::int64_t bucket = floorDiv(local, step);
        const bool first = i == 0;
        const bool newStep = first || bucket != previousBucket;
        previousBucket = bucket;
        // A label goes only where a point enters a new step bucket; previousBucket's starting
        // value is never compared, because the first point always counts.
        if (!newStep)
            continue;
        // The first point is labelled with its own time, every later one
        // with the start of its step.
        const std::int64_t shown = first ? times[i] : times[i] - (local - bucket * step);
        const std::int64_t day = floorDiv(localSeconds(shown), kDay);
        wxString label;
        // Day-sized steps show only the date, and within a multi-day span the first kept label of
        // each day adds the date to the time.
        if (step >= kDay)
            label = formatLocal(shown, date.c_str());
        else if (spansDays && day != lastDay)
            label = formatLocal(shown, (date + " " + timeFormat(step)).c_str());
        else
            label = formatLocal(shown, timeFormat(step));
        const int w = measure(label);
        const int left = std::max(0, std::min(xs[i] - w / 2, clientWidth - w));
        // A label that would crowd the previous one is dropped, not moved, and lastDay stays on
        // the last kept label.
        if (!ticks.empty() && left < lastRight + kLabelGap)
            continue;
        ticks.push_back({static_cast<int>(i), left, label});
        lastRight = left + w;
        lastDay = day;
    }
    return ticks;
}

// Hours and minutes of t in local time, or the placeholder when t does not fit time_t or the
// conversion fails.
wxString timeLabel(std::int64_t t)
{
    static const wxString kUnknown = "--:--";
    if (t < static_cast<std::int64_t>(std::numeric_limits<std::time_t>::min()) ||
        t > static_cast<std::int64_t>(std::numeric_limits<std::time_t>::max()))
        return kUnknown;
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (localtime_r(&tt, &local) == nullptr)
        return kUnknown;
    // Eight bytes hold "HH:MM" and its terminator.
    char text[8];
    if (std::strftime(text, sizeof text, "%H:%M", &local) == 0)
        return kUnknown;
    return wxString::FromAscii(text);
}

} // namespace chart
