/*
 * Paints the latency chart onto a device context in layers. First come the background (or a
 * centred no-data text), the dotted grid with value labels, the time labels and the axes, all
 * through the plain DC. Then come the gradient fill, curve and status markers through a graphics
 * context, then the hint and, during a drag, the selection band. paint computes the frame, visible
 * range, Y scale and point positions once and hands them to every helper, so all layers share the
 * same pixel coordinates. The draw order matters: each layer paints over the ones before it, so
 * the curve lies over the fill and the markers over the curve.
 */
#include "controls/chart_painter.h"

#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

#include "core/translations.h"
#include "controls/colour_contrast.h"
#include "controls/count_format.h"
#include "controls/status_colours.h"

namespace chart {

namespace {

const wxColour kCurveColour(68, 136, 204);
constexpr int kFillAlphaTop = 80;
constexpr int kBandOutlineAlpha = 200;
constexpr int kBandFillAlpha = 40;
constexpr int kCurveSegmentsPerStroke = 8;

wxColour withAlpha(const wxColour& c, int alpha)
{
    return wxColour(c.Red(), c.Green(), c.Blue(), static_cast<unsigned char>(alpha));
}

// The plot rectangle with its bottom row and right column worked out once, read by every draw
// helper.
struct Frame {
    wxRect plot;
    int axisY = 0;   // the X axis row
    int rightX = 0;  // last column of the plot
};

void drawGrid(wxDC& dc, const Frame& f, const YScale& scale, const Metrics& m)
{
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), 1, wxPENSTYLE_DOT));
    // The loop includes scale.top itself, so with step 25 and top 100 lines are drawn at 0, 25,
    // 50, 75 and 100.
    for (std::int64_t v = 0; v <= scale.top; v += scale.step) {
        const int y = valueToY(static_cast<double>(v), static_cast<double>(scale.top), f.plot);
        dc.DrawLine(f.plot.x, y, f.rightX, y);
        const wxString label = valueLabel(v, scale.step);
        const wxSize ext = dc.GetTextExtent(label);
        // Each label is right-aligned a gap left of the plot and centred vertically on its grid
        // line.
        dc.DrawText(label, f.plot.x - ext.x - m.yLabelGap, y - ext.y / 2);
    }
}

void drawTimeLabels(wxDC& dc, const Frame& f, const PaintState& s, const VisibleRange& range,
                    const std::vector<wxPoint2DDouble>& points, const Metrics& m)
{
    // times and xs are parallel: point i stands for result range.first + i, the same indexing
    // pointPositions used.
    std::vector<std::int64_t> times;
    std::vector<int> xs;
    times.reserve(points.size());
    xs.reserve(points.size());
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        times.push_back(s.results[range.first + i].scanned_at);
        xs.push_back(static_cast<int>(points[i].m_x));
    }
    // plot.x + plot.width + the right inset, the width timeTicks keeps the outermost labels
    // inside.
    const int clientWidth = f.rightX + 1 + m.insets.right;
    // Captures dc by reference, so labels are measured in the smaller font paint set before
    // calling.
    const auto measure = [&dc](const wxString& text) { return dc.GetTextExtent(text).x; };
    for (const TimeTick& tick : timeTicks(times, xs, clientWidth, measure, tr("chart.date_format")))
        dc.DrawText(tick.label, tick.left, f.plot.y + f.plot.height + m.timeLabelGap);
}

void drawAxes(wxDC& dc, const Frame& f)
{
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawLine(f.plot.x, f.plot.y, f.plot.x, f.axisY);
    dc.DrawLine(f.plot.x, f.axisY, f.rightX, f.axisY);
}

// Appends the Bezier segments starting at points from .. to - 1; the path's current point must
// already be points[from], and each segment ends at the next point, so to must be a valid index.
void addSegments(wxGraphicsPath& path, const std::vector<wxPoint2DDouble>& points, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const auto [c1, c2] = segmentControls(points, i);
        path.AddCurveToPoint(c1.m_x, c1.m_y, c2.m_x, c2.m_y, points[i + 1].m_x, points[i + 1].m_y);
    }
}

void drawFill(wxGraphicsContext& gc, const Frame& f, const std::vector<wxPoint2DDouble>& points,
              const std::vector<std::pair<int, int>>& runs)
{
    gc.SetPen(wxNullGraphicsPen);
    for (const auto& [first, last] : runs) {
        // top is the smallest y of the run, its highest pixel, so the gradient starts opaque-ish
        // at the run's peak and fades to transparent at the axis.
        double top = points[first].m_y;
        for (int i = first + 1; i <= last; ++i)
            top = std::min(top, points[i].m_y);
        gc.SetBrush(gc.CreateLinearGradientBrush(0, top, 0, f.axisY, withAlpha(kCurveColour, kFillAlphaTop),
                                                 withAlpha(kCurveColour, 0)));
        wxGraphicsPath path = gc.CreatePath();
        path.MoveToPoint(points[first]);
        addSegments(path, points, first, last);
        // The curve is closed down to the axis and back, so the area under it is filled.
        path.AddLineToPoint(points[last].m_x, f.axisY);
        path.AddLineToPoint(points[first].m_x, f.axisY);
        path.CloseSubpath();
        gc.FillPath(path, wxODDEVEN_RULE);
    }
}

void drawCurve(wxGraphicsContext& gc, const std::vector<wxPoint2DDouble>& points, const Metrics& m)
{
    // With fewer than two points there is no segment to stroke.
    if (points.size() < 2)
        return;
    gc.SetBrush(wxNullGraphicsBrush);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(kCurveColour).Width(m.curveWidth).Cap(wxCAP_ROUND).Join(wxJOIN_ROUND)));
    // Stroked a few segments at a time: one long path that folds over itself
    // (thousands of results in a few hundred pixels) takes the stroker seconds.
    // The pen is opaque with round caps and joins, so the pieces draw the same line.
    const int last = static_cast<int>(points.size()) - 1;
    // With 20 points (last = 19) the pieces are 0–8, 8–16 and 16–19; each piece starts where the
    // previous ended, so the line has no gap.
    for (int from = 0; from < last; from += kCurveSegmentsPerStroke) {
        const int to = std::min(from + kCurveSegmentsPerStroke, last);
        wxGraphicsPath path = gc.CreatePath();
        path.MoveToPoint(points[from]);
        addSegments(path, points, from, to);
        gc.StrokePath(path);
    }
}

void drawMarkers(wxGraphicsContext& gc, const Frame& f, const PaintState& s, const VisibleRange& range,
                 const std::vector<wxPoint2DDouble>& points, const Metrics& m)
{
    gc.SetPen(wxNullGraphicsPen);
    const double d = m.markerDiameter;
    // One brush per outcome rather than one per point: series can hold thousands of results.
    wxGraphicsBrush brushes[4];
    for (int k = 0; k < 4; ++k)
        brushes[k] = gc.CreateBrush(wxBrush(status_colours::forStatus(static_cast<ProbeStatus>(k))));
    // Markers packed closer than their size would hide the curve under a band of dots.
    for (int i : markerIndices(s.results, range, f.plot.width, m.markerDiameter)) {
        // Stops at the first index that has no computed position.
        if (i >= static_cast<int>(points.size()))
            break;
        const int k = std::min<int>(static_cast<int>(s.results[range.first + i].status), 3);
        gc.SetBrush(brushes[k]);
        // DrawEllipse takes the top-left corner, so shifting by half the diameter centres the dot
        // on the point.
        gc.DrawEllipse(points[i].m_x - d / 2, points[i].m_y - d / 2, d, d);
    }
}

void drawHint(wxDC& dc, const Frame& f, const VisibleRange& range, int n)
{
    const wxString hint = hintText(range, n);
    if (hint.empty())
        return;
    // Right-aligned to the plot's last column, on the plot's top row.
    dc.DrawText(hint, f.rightX - dc.GetTextExtent(hint).x, f.plot.y);
}

void drawBand(wxGraphicsContext& gc, const Frame& f, const PaintState& s)
{
    // No band when the drag, clipped to the plot, has no width.
    const auto band = selectionBand(s.dragStartX, s.dragCurrentX, f.plot);
    if (!band)
        return;
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(withAlpha(kCurveColour, kBandOutlineAlpha)).Width(1)));
    gc.SetBrush(gc.CreateBrush(wxBrush(withAlpha(kCurveColour, kBandFillAlpha))));
    gc.DrawRectangle(band->first, f.plot.y, band->second - band->first, f.plot.height);
}

} // namespace

// Zoomed to 40 of 200 results, the pattern gets 40 and 200 filled in; a lone result, or no
// results, gives no hint.
wxString hintText(const VisibleRange& range, int n)
{
    if (isZoomed(range, n))
        return FormatCounts(tr("chart.hint_zoomed"), {range.count, n});
    if (n > 1)
        return tr("chart.hint_drag");
    return wxString();
}

std::optional<wxRect> paint(wxDC& dc, const wxSize& client, const PaintState& s, const wxColour& background,
                            const wxFont& font, const Metrics& m)
{
    dc.SetBackground(wxBrush(background));
    // Clears the whole client area with the background brush before any layer is drawn.
    dc.Clear();
    // The desktop's grey text is faint on some backgrounds; labels must still read.
    const wxColour textColour = contrast::ReadableOn(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT), background);
    dc.SetTextForeground(textColour);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    const int n = static_cast<int>(s.results.size());
    // Without results only the message is drawn and no plot is returned, so the caller has nothing
    // to map mouse x onto.
    if (n == 0) {
        dc.SetFont(font);
        const wxString text = tr("chart.no_data");
        const wxSize ext = dc.GetTextExtent(text);
        dc.DrawText(text, (client.x - ext.x) / 2, (client.y - ext.y) / 2);
        return std::nullopt;
    }
    // A client too small for a plot leaves only the cleared background.
    const auto plot = plotArea(client, m.insets);
    if (!plot)
        return std::nullopt;

    Frame f;
    f.plot = *plot;
    // Last row and last column inside the plot, where the X axis and the grid lines end.
    f.axisY = plot->y + plot->height - 1;
    f.rightX = plot->x + plot->width - 1;

    const VisibleRange range = visibleRange(n, s.zoomFirst, s.zoomLast);
    const auto [max, hasValues] = maxLatency(s.results, range);
    const YScale scale = yScale(max);

    wxFont small = font;
    // Labels use a font one point smaller, but never below 7 points.
    small.SetPointSize(std::max(7, font.GetPointSize() - 1));
    dc.SetFont(small);

    const auto points = pointPositions(s.results, range, scale.top, f.plot);
    drawGrid(dc, f, scale, m);
    drawTimeLabels(dc, f, s, range, points, m);
    drawAxes(dc, f);

    {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
        // If no graphics context can be made, fill, curve and markers are skipped while grid,
        // labels and axes remain.
        if (gc) {
            // hasValues is false when no shown latency is measured; every point then lies on the
            // axis, so only the markers are drawn.
            if (hasValues) {
                // Fill and curve stay inside the plot; only the markers on
                // the axis reach past it.
                gc->PushState();
                // The top of the scale lies on the line above the plot (as its
                // grid line does): the clip keeps room for the pen there.
                gc->Clip(f.plot.x, f.plot.y - m.curveWidth, f.plot.width, f.plot.height + m.curveWidth);
                drawFill(*gc, f, points, fillRuns(s.results, range));
                drawCurve(*gc, points, m);
                // Removes the clip again, so markers on the axis can extend below the plot.
                gc->PopState();
            }
            drawMarkers(*gc, f, s, range, points, m);
        }
    }
    drawHint(dc, f, range, n);
    // The band gets its own context, created after the hint, so it is painted last, over the whole
    // chart.
    if (s.dragging) {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
        if (gc)
            drawBand(*gc, f, s);
    }
    // The caller uses this rectangle to map mouse positions to results.
    return plot;
}

} // namespace chart
