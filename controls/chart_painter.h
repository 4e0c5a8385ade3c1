#pragma once
// Draws the latency chart onto any device context: the control paints
// through it, and so do benchmarks on a memory bitmap.
#include <wx/dc.h>
#include <wx/font.h>

#include <optional>
#include <vector>

#include "controls/chart_geometry.h"
#include "model/scan_result.h"

namespace chart {

/// Sizes in device pixels (the control converts them from DIPs).
struct Metrics {
    Insets insets;
    int markerDiameter = 8;
    int yLabelGap = 4;
    int timeLabelGap = 3;
    int curveWidth = 2;
};

struct PaintState {
    const std::vector<ScanResult>& results;
    int zoomFirst = 0;
    int zoomLast = -1;
    bool dragging = false;
    int dragStartX = 0;
    int dragCurrentX = 0;
};

/// The hint over the plot: shown and total count while zoomed, the drag hint for a series
/// of two or more, otherwise empty.
wxString hintText(const VisibleRange& range, int n);

/// Paints the whole client area; returns the plot area when the series was drawn.
std::optional<wxRect> paint(wxDC& dc, const wxSize& client, const PaintState& state, const wxColour& background,
                            const wxFont& font, const Metrics& metrics = {});

} // namespace chart
