#pragma once
// PreferencesWindow: the application-wide settings the user may change. OK
// writes every value through the settings' setters (each saves the file) and
// ends with wxID_OK; Cancel, Escape and the close box end with wxID_CANCEL and
// write nothing. "Start at login" also writes or removes the desktop's
// autostart entry for the program. Applying the new values is up to the caller, which can ask
// Changes() what differs from before.
#include <wx/dialog.h>

#include <array>
#include <memory>

class AppConfig;
class ThemeManager;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;

/// Which settings OK changed (all false after Cancel).
struct PreferenceChanges {
    bool hideToTray = false;
    bool largeText = false;
    bool themeColorsOnly = false;
    bool osNotifications = false;
    bool showGroups = false;
    bool uptimeMode = false;
    bool scanPeriod = false;
    bool alarmMode = false;
    bool startAtLogin = false;
    bool historyDays = false;
    bool alarmWhenSlow = false;
    bool tlsWarnDays = false;
    bool alarmOn = false;
    bool remindMinutes = false;
    bool metrics = false;  ///< the metrics endpoint was switched or moved

    bool any() const
    {
        return hideToTray || largeText || themeColorsOnly || osNotifications || showGroups || uptimeMode ||
               scanPeriod || alarmMode || startAtLogin || historyDays || alarmWhenSlow || tlsWarnDays ||
               alarmOn || remindMinutes || metrics;
    }
};

class PreferencesWindow : public wxDialog {
public:
    static constexpr int kHideToTrayId = 3001;
    static constexpr int kScanPeriodId = 3002;
    static constexpr int kOkId = 3003;
    static constexpr int kCancelId = 3004;
    static constexpr int kHistoryDaysId = 3005;
    static constexpr int kTlsWarnDaysId = 3006;
    static constexpr int kGlobalActionsId = 3007;
    static constexpr int kMetricsId = 4310;

    PreferencesWindow(wxWindow* parent, std::shared_ptr<AppConfig> settings,
                      std::shared_ptr<ThemeManager> themeManager);

    const PreferenceChanges& Changes() const { return changes_; }

    // The controls, for tests and for the caller's own checks.
    wxCheckBox* GetHideToTray() const { return hideToTray_; }
    /// Says whether the desktop has a tray: without one "hide in the tray"
    /// is disabled (its setting kept) and a hint says why. The window asks
    /// the desktop when it opens.
    void SetTrayAvailable(bool available);
    /// The hint shown under "hide in the tray" on a desktop without a tray.
    wxStaticText* GetNoTrayHint() const { return noTrayHint_; }
    wxCheckBox* GetLargeText() const { return largeText_; }
    wxCheckBox* GetThemeColorsOnly() const { return themeColorsOnly_; }
    wxCheckBox* GetOsNotifications() const { return osNotifications_; }
    wxCheckBox* GetShowGroups() const { return showGroups_; }
    wxCheckBox* GetStartAtLogin() const { return startAtLogin_; }
    wxChoice* GetUptimeMode() const { return uptimeMode_; }
    wxSpinCtrl* GetScanPeriod() const { return scanPeriod_; }
    wxSpinCtrl* GetHistoryDays() const { return historyDays_; }
    wxSpinCtrl* GetTlsWarnDays() const { return tlsWarnDays_; }
    /// 0 every, 1 once, 2 after retries.
    wxRadioButton* GetAlarmButton(int mode) const { return alarm_.at(static_cast<std::size_t>(mode)); }
    wxCheckBox* GetAlarmWhenSlow() const { return alarmWhenSlow_; }
    /// Timeouts only, every failure.
    wxChoice* GetAlarmOn() const { return alarmOn_; }
    wxSpinCtrl* GetRemindMinutes() const { return remindMinutes_; }

private:
    void BuildControls();
    void LoadValues();
    void OnOk(wxCommandEvent& event);
    /// Writes or removes the login start entry; the setting follows only
    /// when that worked, and the user hears why when it did not.
    void ApplyStartAtLogin(bool wanted);
    /// Ends the modal loop, or hides a dialog shown without one.
    void Finish(int result);

    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<ThemeManager> themeManager_;
    PreferenceChanges changes_;

    wxCheckBox* hideToTray_ = nullptr;
    wxCheckBox* largeText_ = nullptr;
    wxCheckBox* themeColorsOnly_ = nullptr;
    wxCheckBox* osNotifications_ = nullptr;
    wxStaticText* noTrayHint_ = nullptr;
    wxCheckBox* showGroups_ = nullptr;
    wxCheckBox* startAtLogin_ = nullptr;
    wxChoice* uptimeMode_ = nullptr;
    wxSpinCtrl* scanPeriod_ = nullptr;
    wxSpinCtrl* historyDays_ = nullptr;
    wxSpinCtrl* tlsWarnDays_ = nullptr;
    std::array<wxRadioButton*, 3> alarm_{};
    wxCheckBox* alarmWhenSlow_ = nullptr;
    wxChoice* alarmOn_ = nullptr;
    wxSpinCtrl* remindMinutes_ = nullptr;
    /// The global actions as edited, written on OK.
    std::string globalActions_;
    /// The metrics endpoint as edited, written on OK.
    bool metricsEnabled_ = false;
    std::string metricsListen_;
};
