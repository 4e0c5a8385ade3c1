#pragma once
// MetricsDialog: whether the window serves its latest results to a scraper
// (Prometheus and the like), and at which address. A warning shows while the
// address is not a loopback one: every watched host name would then be
// readable from the network. OK is refused while the address is malformed.
#include <wx/dialog.h>

#include <memory>
#include <string>

class ThemeManager;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class MetricsDialog : public wxDialog {
public:
    static constexpr int kEnabledId = 4300;
    static constexpr int kListenId = 4301;
    static constexpr int kOkId = 4302;
    static constexpr int kCancelId = 4303;

    MetricsDialog(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager, bool enabled,
                  const std::string& listen);

    bool enabled() const;
    std::string listen() const;

    // For tests.
    wxCheckBox* GetEnabled() const { return enabled_; }
    wxTextCtrl* GetListen() const { return listen_; }
    /// The warning about a non-loopback address (shown or hidden).
    wxStaticText* GetWarning() const { return warning_; }
    /// What is wrong with the address (shown or hidden).
    wxStaticText* GetError() const { return error_; }

private:
    void Update();
    void OnOk(wxCommandEvent& event);

    wxCheckBox* enabled_ = nullptr;
    wxTextCtrl* listen_ = nullptr;
    wxStaticText* url_ = nullptr;
    wxStaticText* warning_ = nullptr;
    wxStaticText* error_ = nullptr;
};
