/*
 * Edits the application settings in a dialog, shown modal or not, and writes them back only on OK.
 * The constructor builds the controls, LoadValues copies the settings into them and
 * SetTrayAvailable adjusts the hide-to-tray option. The metrics and global actions values live in
 * member copies edited by their own dialogs. OnOk writes every control through the settings'
 * setters, recording in changes_ what changed, and ends with the login start, which touches the
 * autostart entry; Finish closes the dialog either way. Without settings the controls keep their
 * built-in values and OK writes nothing.
 */
#include "ui/preferences_window.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "controls/message_dialog_ex.h"
#include "core/app_config.h"
#include "core/autostart_entry.h"
#include "core/logger.h"
#include "core/program_files.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "ui/global_actions_dialog.h"
#include "ui/metrics_dialog.h"
#include "ui/section_title.h"
#include "ui/tray_icon.h"

namespace {

// The number of items in the uptime choice; LoadValues clamps stored values to 0 through
// kUptimeModes - 1.
constexpr int kUptimeModes = 4;

// A section: a beveled panel with a vertical box, expanding in its parent.
wxBeveledPanel* Section(wxWindow* parent, wxBoxSizer*& box, int outerStyle = wxBEVEL_RAISED,
                        int innerStyle = wxBEVEL_SUNKEN)
{
    // The sizer goes back through box so the caller can fill the section; SetSizer hands it to the
    // panel.
    auto* panel = new wxBeveledPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, outerStyle, innerStyle);
    box = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(box);
    return panel;
}

} // namespace

PreferencesWindow::PreferencesWindow(wxWindow* parent, std::shared_ptr<AppConfig> settings,
                                     std::shared_ptr<ThemeManager> themeManager)
    : wxDialog(parent, wxID_ANY, tr("preferences.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      settings_(std::move(settings)),
      themeManager_(themeManager ? std::move(themeManager) : std::make_shared<ThemeManager>())
{
    // The controls must exist before LoadValues fills them and SetTrayAvailable shows or hides the
    // hint.
    BuildControls();
    LoadValues();
    SetTrayAvailable(AvailableTrayKind() != TrayKind::None);

    // OK and Cancel are bound by id on the dialog, since their button events rise from the button
    // panel.
    Bind(wxEVT_BUTTON, &PreferencesWindow::OnOk, this, kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, kCancelId);
    SetAffirmativeId(kOkId);
    // Escape goes through kCancelId and so ends in Finish(wxID_CANCEL).
    SetEscapeId(kCancelId);
    SetDefaultItem(FindWindow(kOkId));

    // The size holds the layout at normal text size; a longer translation or
    // a larger font gets what it needs.
    const wxSize fitted = GetBestSize();
    // Example: a best size of 380x500 gives 400x500; the minimum then pins it, so the dialog
    // cannot shrink below its first size.
    SetSize(wxSize(std::max(FromDIP(400), fitted.x), std::max(FromDIP(440), fitted.y)));
    SetMinSize(GetSize());
    Centre(wxBOTH);
}

void PreferencesWindow::SetTrayAvailable(bool available)
{
    hideToTray_->Enable(available);
    hideToTray_->SetToolTip(available ? wxString() : tr("preferences.hide_to_tray_no_tray"));
    // Nothing to do when the hint already has the wanted state, which skips a relayout on repeated
    // calls.
    if (noTrayHint_->IsShown() == !available)
        return;
    noTrayHint_->Show(!available);
    Layout();
    const wxSize fitted = GetBestSize();
    if (fitted.x > GetSize().x || fitted.y > GetSize().y) {
        // The minimum equals the current size, so it is cleared before growing on whichever axis
        // needs it, and the grown size becomes the new minimum. Hiding the hint again never
        // shrinks the dialog.
        SetMinSize(wxDefaultSize);
        SetSize(wxSize(std::max(GetSize().x, fitted.x), std::max(GetSize().y, fitted.y)));
        SetMinSize(GetSize());
    }
}

void PreferencesWindow::BuildControls()
{
    // Every gradient button takes the theme current at build time.
    const Theme& theme = themeManager_->current();
    const int border = FromDIP(6);
    const int labelGap = FromDIP(8);

    wxBoxSizer* main = nullptr;
    wxBeveledPanel* outer = Section(this, main);
    // The sections stand side by side: screens have more room across than
    // down, and a laptop's is low.
    auto* sections = new wxBoxSizer(wxHORIZONTAL);
    auto* leftColumn = new wxBoxSizer(wxVERTICAL);
    auto* rightColumn = new wxBoxSizer(wxVERTICAL);
    sections->Add(leftColumn, 0, wxEXPAND);
    sections->Add(rightColumn, 1, wxEXPAND);

    // General.
    leftColumn->Add(CreateSectionTitle(outer, tr("preferences.general")), 0, wxLEFT | wxTOP, FromDIP(10));
    wxBoxSizer* general = nullptr;
    wxBeveledPanel* generalPanel = Section(outer, general);
    // Adds a check box to the General section; general is captured by reference and was set by
    // Section just above.
    const auto check = [&](int id, const char* key) {
        auto* box = new wxCheckBox(generalPanel, id, tr(key));
        general->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, border);
        return box;
    };
    hideToTray_ = check(kHideToTrayId, "preferences.hide_to_tray");
    noTrayHint_ = new wxStaticText(generalPanel, wxID_ANY, tr("preferences.hide_to_tray_no_tray"));
    noTrayHint_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    noTrayHint_->Wrap(FromDIP(360));
    // Lined up with the check box's text.
    general->Add(noTrayHint_, 0, wxLEFT | wxRIGHT, border + FromDIP(24));
    // Hidden until SetTrayAvailable finds no tray.
    noTrayHint_->Hide();
    startAtLogin_ = check(wxID_ANY, "preferences.start_at_login");
    largeText_ = check(wxID_ANY, "preferences.large_text");
    themeColorsOnly_ = check(wxID_ANY, "preferences.theme_colors_only");
    osNotifications_ = check(wxID_ANY, "preferences.os_notifications");
    showGroups_ = check(wxID_ANY, "preferences.show_groups");

    // Labels and fields in two columns, so that the fields line up.
    const auto fieldGrid = [&](wxBoxSizer* into) {
        // Two columns, so each row is a label then a field; border is the gap between rows and
        // labelGap the gap between columns.
        auto* grid = new wxFlexGridSizer(2, border, labelGap);
        into->Add(grid, 0, wxLEFT | wxRIGHT | wxTOP, border);
        return grid;
    };
    wxFlexGridSizer* generalGrid = fieldGrid(general);
    // Each call appends one label and one control, keeping the two-column order.
    const auto labelledRow = [&](const char* key, wxWindow* control) {
        generalGrid->Add(new wxStaticText(generalPanel, wxID_ANY, tr(key)), 0, wxALIGN_CENTER_VERTICAL);
        generalGrid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    };
    wxArrayString uptimeItems;
    // The item order is the stored uptime mode: 0 none, 1 a day, 2 a week, 3 all time.
    for (const char* key : {"preferences.uptime_none", "stats.time_range_24h", "stats.time_range_7d",
                            "stats.time_range_all"})
        uptimeItems.Add(tr(key));
    uptimeMode_ = new wxChoice(generalPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, uptimeItems);
    labelledRow("preferences.uptime_column", uptimeMode_);

    // Starts at the range's minimum; LoadValues replaces it with the stored period.
    scanPeriod_ = new wxSpinCtrl(generalPanel, kScanPeriodId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, AppConfig::kMinScanPeriod, AppConfig::kMaxScanPeriod,
                                 AppConfig::kMinScanPeriod, "wxSpinCtrl");
    // 80 pixels wide where the control fits in that; some desktops draw
    // their arrow buttons beside the field and need more.
    scanPeriod_->SetMinSize(wxSize(std::max(FromDIP(80), scanPeriod_->GetBestSize().x), -1));
    labelledRow("preferences.scan_period", scanPeriod_);

    historyDays_ = new wxSpinCtrl(generalPanel, kHistoryDaysId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, AppConfig::kMaxHistoryDays, AppConfig::kDefaultHistoryDays);
    // The other spin fields take the scan period's width so the field column lines up.
    historyDays_->SetMinSize(scanPeriod_->GetMinSize());
    historyDays_->SetToolTip(tr("preferences.history_days_hint"));
    labelledRow("preferences.history_days", historyDays_);

    tlsWarnDays_ = new wxSpinCtrl(generalPanel, kTlsWarnDaysId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, AppConfig::kMaxTlsWarnDays, AppConfig::kDefaultTlsWarnDays);
    tlsWarnDays_->SetMinSize(scanPeriod_->GetMinSize());
    tlsWarnDays_->SetToolTip(tr("preferences.tls_warn_days_hint"));
    labelledRow("preferences.tls_warn_days", tlsWarnDays_);
    general->Add(new wxGradientButton(generalPanel, kMetricsId, tr("preferences.metrics"), theme), 0,
                 wxLEFT | wxRIGHT | wxTOP, border);
    // The metrics dialog edits the member copies only; they reach the settings in OnOk, and Cancel
    // there discards them.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        MetricsDialog dialog(this, themeManager_, metricsEnabled_, metricsListen_);
        if (dialog.ShowModal() == wxID_OK) {
            metricsEnabled_ = dialog.enabled();
            metricsListen_ = dialog.listen();
        }
    }, kMetricsId);
    general->AddSpacer(border);
    leftColumn->Add(generalPanel, 1, wxEXPAND | wxALL, border);

    // Alarm.
    rightColumn->Add(CreateSectionTitle(outer, tr("preferences.alarm_sound")), 0, wxLEFT | wxTOP, FromDIP(10));
    wxBoxSizer* alarm = nullptr;
    wxBeveledPanel* alarmPanel = Section(outer, alarm);
    const char* alarmKeys[] = {"preferences.alarm_every", "preferences.alarm_once", "preferences.alarm_after_retries"};
    // The button order is the stored alarm mode (every, once, after retries) and only the first
    // starts the group; alarm_ must have no more entries than alarmKeys.
    for (std::size_t i = 0; i < alarm_.size(); ++i) {
        alarm_[i] = new wxRadioButton(alarmPanel, wxID_ANY, tr(alarmKeys[i]), wxDefaultPosition, wxDefaultSize,
                                      i == 0 ? wxRB_GROUP : 0);
        alarm->Add(alarm_[i], 0, wxLEFT | wxRIGHT | wxTOP, border);
    }
    alarmWhenSlow_ = new wxCheckBox(alarmPanel, wxID_ANY, tr("preferences.alarm_when_slow"));
    alarm->Add(alarmWhenSlow_, 0, wxLEFT | wxRIGHT | wxTOP, border);
    wxFlexGridSizer* alarmGrid = fieldGrid(alarm);
    const auto alarmRow = [&](const char* key, wxWindow* control) {
        alarmGrid->Add(new wxStaticText(alarmPanel, wxID_ANY, tr(key)), 0, wxALIGN_CENTER_VERTICAL);
        alarmGrid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    };
    wxArrayString alarmOnItems;
    // The item index is the stored AlarmOn value: 0 timeouts, 1 every failure.
    for (const char* key : {"preferences.alarm_on_timeouts", "preferences.alarm_on_failures"})
        alarmOnItems.Add(tr(key));
    alarmOn_ = new wxChoice(alarmPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, alarmOnItems);
    alarmRow("preferences.alarm_on", alarmOn_);
    // Starts at 0; LoadValues sets the stored minutes.
    remindMinutes_ = new wxSpinCtrl(alarmPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS, 0, AppConfig::kMaxRemindMinutes, 0);
    remindMinutes_->SetMinSize(scanPeriod_->GetMinSize());
    remindMinutes_->SetToolTip(tr("preferences.remind_minutes_hint"));
    alarmRow("preferences.remind_minutes", remindMinutes_);
    alarm->Add(new wxGradientButton(alarmPanel, kGlobalActionsId, tr("preferences.global_actions"), theme), 0,
               wxLEFT | wxRIGHT | wxTOP, border);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The stored text is parsed into actions for the dialog and turned back into text on its
        // OK; the settings change only in OnOk.
        GlobalActionsDialog dialog(this, themeManager_, globalActionsFromText(globalActions_));
        if (dialog.ShowModal() == wxID_OK)
            globalActions_ = globalActionsText(dialog.actions());
    }, kGlobalActionsId);
    alarm->AddSpacer(border);
    rightColumn->Add(alarmPanel, 1, wxEXPAND | wxALL, border);
    main->Add(sections, 1, wxEXPAND);

    // OK and Cancel, centred.
    wxBoxSizer* buttonsBox = nullptr;
    // The inverted bevel styles set the button row apart from the sections above.
    wxBeveledPanel* buttonPanel = Section(outer, buttonsBox, wxBEVEL_SUNKEN, wxBEVEL_RAISED);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    row->Add(new wxGradientButton(buttonPanel, kOkId, tr("common.ok"), theme), 0, wxALL, labelGap);
    row->Add(new wxGradientButton(buttonPanel, kCancelId, tr("common.cancel"), theme), 0, wxALL, labelGap);
    row->AddStretchSpacer();
    buttonsBox->Add(row, 1, wxEXPAND);
    main->Add(buttonPanel, 0, wxEXPAND | wxALL, border);

    auto* fill = new wxBoxSizer(wxVERTICAL);
    fill->Add(outer, 1, wxEXPAND);
    SetSizer(fill);
}

void PreferencesWindow::LoadValues()
{
    // Without settings the controls keep the values they were built with.
    if (!settings_)
        return;
    const AppConfig& s = *settings_;
    hideToTray_->SetValue(s.hideToTray());
    largeText_->SetValue(s.largeText());
    themeColorsOnly_->SetValue(s.themeColorsOnly());
    osNotifications_->SetValue(s.osNotifications());
    showGroups_->SetValue(s.showGroups());
    startAtLogin_->SetValue(s.startAtLogin());
    // A stored value outside the list (only a setter can put one there) shows
    // the nearest item, so that OK never writes "no selection".
    uptimeMode_->SetSelection(std::clamp(s.uptimeMode(), 0, kUptimeModes - 1));
    scanPeriod_->SetValue(s.scanPeriod());
    historyDays_->SetValue(s.historyDays());
    tlsWarnDays_->SetValue(s.tlsWarnDays());
    // A radio group always has one button on; for a stored mode outside 0 to
    // 2 that is "once", which is also what OK then stores.
    const int mode = s.alarmMode();
    // Example: a stored mode of 5 turns on the once button.
    alarm_[static_cast<std::size_t>(mode >= 0 && mode <= 2 ? mode : 1)]->SetValue(true);
    alarmWhenSlow_->SetValue(s.alarmWhenSlow());
    // An AlarmOn value out of range shows the nearest item, as with the uptime choice.
    alarmOn_->SetSelection(std::clamp(s.alarmOn(), 0, 1));
    remindMinutes_->SetValue(s.remindMinutes());
    // Copied so the sub-dialogs edit these copies until OK.
    globalActions_ = s.globalActionsJson();
    metricsEnabled_ = s.metricsEnabled();
    metricsListen_ = s.metricsListen();
}

void PreferencesWindow::OnOk(wxCommandEvent&)
{
    if (settings_) {
        AppConfig& s = *settings_;
        // Sets the new value, then records whether it differs from the value read before.
        const auto write = [](bool& changed, auto before, auto after, auto setter) {
            setter(after);
            changed = before != after;
        };
        write(changes_.hideToTray, s.hideToTray(), hideToTray_->GetValue(), [&](bool v) { s.setHideToTray(v); });
        write(changes_.largeText, s.largeText(), largeText_->GetValue(), [&](bool v) { s.setLargeText(v); });
        write(changes_.themeColorsOnly, s.themeColorsOnly(), themeColorsOnly_->GetValue(),
              [&](bool v) { s.setThemeColorsOnly(v); });
        write(changes_.osNotifications, s.osNotifications(), osNotifications_->GetValue(),
              [&](bool v) { s.setOsNotifications(v); });
        write(changes_.showGroups, s.showGroups(), showGroups_->GetValue(), [&](bool v) { s.setShowGroups(v); });
        write(changes_.uptimeMode, s.uptimeMode(), uptimeMode_->GetSelection(), [&](int v) { s.setUptimeMode(v); });
        // The spin values are compared with what the settings hold after the setter, so a value
        // the setter adjusts counts as changed only when the stored result differs.
        const int periodBefore = s.scanPeriod();
        s.setScanPeriod(scanPeriod_->GetValue());
        changes_.scanPeriod = s.scanPeriod() != periodBefore;
        const int daysBefore = s.historyDays();
        s.setHistoryDays(historyDays_->GetValue());
        changes_.historyDays = s.historyDays() != daysBefore;
        const int warnBefore = s.tlsWarnDays();
        s.setTlsWarnDays(tlsWarnDays_->GetValue());
        changes_.tlsWarnDays = s.tlsWarnDays() != warnBefore;
        // Neither every nor after retries being on yields once, matching LoadValues.
        const int mode = alarm_[0]->GetValue() ? 0 : alarm_[2]->GetValue() ? 2 : 1;
        write(changes_.alarmMode, s.alarmMode(), mode, [&](int v) { s.setAlarmMode(v); });
        write(changes_.alarmWhenSlow, s.alarmWhenSlow(), alarmWhenSlow_->GetValue(),
              [&](bool v) { s.setAlarmWhenSlow(v); });
        write(changes_.alarmOn, s.alarmOn(), alarmOn_->GetSelection(), [&](int v) { s.setAlarmOn(v); });
        const int remindBefore = s.remindMinutes();
        s.setRemindMinutes(remindMinutes_->GetValue());
        changes_.remindMinutes = s.remindMinutes() != remindBefore;
        // Written only when the text differs; no change flag is kept for it.
        if (s.globalActionsJson() != globalActions_)
            s.setGlobalActionsJson(globalActions_);
        // Both metrics values are written together when either differs.
        changes_.metrics = s.metricsEnabled() != metricsEnabled_ || s.metricsListen() != metricsListen_;
        if (changes_.metrics) {
            s.setMetricsEnabled(metricsEnabled_);
            s.setMetricsListen(metricsListen_);
        }
        // Runs after every other setting is written; a failure here shows an error box, yet the
        // dialog still closes with OK.
        ApplyStartAtLogin(startAtLogin_->GetValue());
    }
    Finish(wxID_OK);
}

void PreferencesWindow::ApplyStartAtLogin(bool wanted)
{
    AppConfig& s = *settings_;
    const bool before = s.startAtLogin();
    // Off and staying off leaves the autostart directory alone: an entry
    // there is then the user's own.
    if (!wanted && !before)
        return;
    const AutostartEntry entry;
    std::string error;
    // Rewritten also when it stays on, so the entry names this program file.
    const bool done = wanted ? entry.write(programfiles::executablePath(), error) : entry.remove(error);
    // On failure the error is logged and shown, and the stored setting and its change flag stay as
    // they were.
    if (!done) {
        gLogger.log(LogLevel::Error, "Cannot change the login start: %s", error.c_str());
        wxMessageBoxEx(textformat::formatText("preferences.start_at_login_failed", wxString::FromUTF8(error)),
                       tr("dialog.error"), wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    // Stored only after the entry was written or removed, so the setting follows the autostart
    // directory.
    s.setStartAtLogin(wanted);
    changes_.startAtLogin = before != wanted;
}

void PreferencesWindow::Finish(int result)
{
    SetReturnCode(result);
    // A modal dialog ends its loop with the result; a modeless one is only hidden, and
    // GetReturnCode still gives the result.
    if (IsModal())
        EndModal(result);
    else
        Hide();
}
