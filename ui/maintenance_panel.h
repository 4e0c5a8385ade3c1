#pragma once
// The target dialog's line for maintenance windows: what is set, and a
// button that opens the dialog to change it. Kept in a panel of its own so
// that the host dialog places it with a few lines.
#include <wx/panel.h>

#include "model/maintenance_window.h"

class wxButton;
class wxStaticText;

class MaintenancePanel : public wxPanel {
public:
    explicit MaintenancePanel(wxWindow* parent);

    void setWindows(MaintenanceWindows windows, const wxString& subject);
    const MaintenanceWindows& windows() const { return windows_; }

    wxButton* button() const { return button_; }
    wxStaticText* summaryText() const { return summary_; }
    /// Opens the dialog; true when the user changed the windows.
    bool edit();

private:
    MaintenanceWindows windows_;
    wxString subject_;
    wxStaticText* summary_ = nullptr;
    wxButton* button_ = nullptr;
};
