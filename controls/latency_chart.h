#pragma once
// wxLatencyChart: probe results over time, with a zoom by dragging across the
// plot; a right click or a double click returns to the whole series.
#include <wx/panel.h>

#include <vector>

#include "model/scan_result.h"

class wxLatencyChart : public wxPanel {
public:
    wxLatencyChart() { Init(); }
    wxLatencyChart(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize)
    {
        Init();
        Create(parent, id, pos, size);
    }

    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    /// Replaces the series (oldest first) and shows all of it.
    void SetData(const std::vector<ScanResult>& results);

    const std::vector<ScanResult>& GetData() const { return results_; }
    int GetZoomFirst() const { return zoomFirst_; }
    int GetZoomLast() const { return zoomLast_; }
    bool IsDragging() const { return dragging_; }
    /// Where the latest paint drew the series (empty before the first paint).
    wxRect GetPlotArea() const { return plotArea_; }

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void Init();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnResetZoom(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    std::vector<ScanResult> results_;
    int zoomFirst_;
    int zoomLast_;
    bool dragging_;
    int dragStartX_;
    int dragCurrentX_;
    wxRect plotArea_;
};
