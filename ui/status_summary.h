#pragma once
// The one-line count of hosts by state in the status bar ("998 up · 2 down ·
// 1 slow · 5 paused"). Each part is a button of its own: a click shows only
// the hosts of that state, a second click on the chosen part shows all again.
#include <optional>
#include <vector>

#include <wx/window.h>

#include "ui/host_filter.h"

/// A part of the summary was clicked; GetInt() is the HostState, or -1 when
/// the chosen part was clicked again (show every host).
wxDECLARE_EVENT(EVT_SUMMARY_PART_CLICKED, wxCommandEvent);

class StatusSummary : public wxWindow {
public:
    StatusSummary(wxWindow* parent, wxWindowID id);

    /// Hosts per state, indexed by HostState.
    void setCounts(const int (&counts)[kHostStateCount]);
    /// The part shown as chosen (the state the list is filtered by), if any.
    void setChosen(std::optional<HostState> state);
    /// The summary as one line of text, as shown.
    wxString text() const;
    /// Where the part of a state lies, in client coordinates; empty when the
    /// part is not shown.
    wxRect partRect(HostState state) const;

protected:
    wxSize DoGetBestClientSize() const override;

private:
    struct Part {
        HostState state;
        wxString label;
        wxRect rect;
    };
    void rebuild();
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    int partAt(const wxPoint& point) const;

    int counts_[kHostStateCount] = {};
    std::optional<HostState> chosen_;
    std::vector<Part> parts_;
    int hover_ = -1;
};
