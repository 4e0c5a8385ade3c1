/*
 * Plots a ScanResult series through chart::paint and turns a horizontal mouse drag across the plot
 * into a zoom range. Each paint stores the plot rectangle that chart::paint reports, and the mouse
 * handlers depend on it. A left press inside it starts a drag and captures the mouse, motion
 * repaints with the current drag position, and release asks chart::zoomForDrag for a new index
 * range. zoomFirst_ = 0 with zoomLast_ = -1 is the whole-series state, which Init, SetData and a
 * reset all restore.
 */
#include "controls/latency_chart.h"

#include <wx/dcbuffer.h>

#include "controls/chart_geometry.h"
#include "controls/chart_painter.h"

void wxLatencyChart::Init()
{
    zoomFirst_ = 0;
    zoomLast_ = -1;
    dragging_ = false;
    dragStartX_ = 0;
    dragCurrentX_ = 0;
    plotArea_ = wxRect();
}

bool wxLatencyChart::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    // Painted entirely on every paint into a buffer; no erase, so no flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxFULL_REPAINT_ON_RESIZE invalidates the whole client area on a resize, not just the newly
    // exposed strip.
    if (!wxPanel::Create(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE, "panel"))
        return false;
    Bind(wxEVT_PAINT, &wxLatencyChart::OnPaint, this);
    Bind(wxEVT_SIZE, &wxLatencyChart::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &wxLatencyChart::OnLeftDown, this);
    Bind(wxEVT_MOTION, &wxLatencyChart::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &wxLatencyChart::OnLeftUp, this);
    // A right press and a left double click both reset the zoom through the same handler.
    Bind(wxEVT_RIGHT_DOWN, &wxLatencyChart::OnResetZoom, this);
    Bind(wxEVT_LEFT_DCLICK, &wxLatencyChart::OnResetZoom, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxLatencyChart::OnCaptureLost, this);
    // No tooltip: the hint over the plot says the same, and a tooltip would
    // sit on the data the pointer is over.
    return true;
}

void wxLatencyChart::SetData(const std::vector<ScanResult>& results)
{
    // An index range taken from the previous series need not fit the new one, so the zoom returns
    // to the whole series.
    results_ = results;
    zoomFirst_ = 0;
    zoomLast_ = -1;
    Refresh();
}

wxSize wxLatencyChart::DoGetBestClientSize() const
{
    return FromDIP(wxSize(400, 200));
}

void wxLatencyChart::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    chart::Metrics m;
    // Insets, marker size, gaps and curve width are given in DIPs and converted, so the chart
    // keeps its proportions on high-density screens.
    m.insets = {FromDIP(52), FromDIP(10), FromDIP(10), FromDIP(28)};
    m.markerDiameter = FromDIP(8);
    m.yLabelGap = FromDIP(4);
    m.timeLabelGap = FromDIP(3);
    m.curveWidth = FromDIP(2);
    // The drag fields are passed in so the paint can show a drag in progress.
    chart::PaintState state{results_, zoomFirst_, zoomLast_, dragging_, dragStartX_, dragCurrentX_};
    // An area that was not drawn on cannot start a drag.
    plotArea_ = chart::paint(dc, GetClientSize(), state, GetBackgroundColour(), GetFont(), m).value_or(wxRect());
}

void wxLatencyChart::OnSize(wxSizeEvent& event)
{
    Refresh();
    event.Skip();
}

void wxLatencyChart::OnLeftDown(wxMouseEvent& event)
{
    if (plotArea_.Contains(event.GetPosition())) {
        dragging_ = true;
        // Start and current X both begin at the press point, so a press without any motion spans
        // zero width.
        dragStartX_ = dragCurrentX_ = event.GetX();
        // Capturing keeps motion and release events arriving when the pointer leaves the window
        // during a drag.
        if (!HasCapture())
            CaptureMouse();
    }
    event.Skip();
}

void wxLatencyChart::OnMotion(wxMouseEvent& event)
{
    if (dragging_) {
        dragCurrentX_ = event.GetX();
        Refresh();
    }
    event.Skip();
}

void wxLatencyChart::OnLeftUp(wxMouseEvent& event)
{
    if (dragging_) {
        if (HasCapture())
            ReleaseMouse();
        dragging_ = false;
        // zoomForDrag receives the release X, the plot rectangle, the series length and the
        // current zoom. When it yields no range, the current zoom stays.
        const int n = static_cast<int>(results_.size());
        if (auto zoom = chart::zoomForDrag(dragStartX_, event.GetX(), plotArea_, n, zoomFirst_, zoomLast_)) {
            zoomFirst_ = zoom->first;
            zoomLast_ = zoom->second;
        }
        Refresh();
    }
    event.Skip();
}

void wxLatencyChart::OnResetZoom(wxMouseEvent& event)
{
    // A reset during a drag ends the drag and releases the capture, so the later left release
    // applies no zoom.
    if (dragging_) {
        if (HasCapture())
            ReleaseMouse();
        dragging_ = false;
    }
    zoomFirst_ = 0;
    zoomLast_ = -1;
    Refresh();
    event.Skip();
}

void wxLatencyChart::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the pointer mid-drag: abandon the drag without zooming.
    dragging_ = false;
    // The repaint removes the abandoned drag from the plot.
    Refresh();
}
