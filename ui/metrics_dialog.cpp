/*
 * Edits whether the metrics endpoint is enabled and which address it listens on. Update reruns
 * after every check box toggle or keystroke. The address field follows the check box. A valid
 * address shows the URL, plus a warning when it is not loopback. An invalid one shows an error
 * instead. listenAddressError and isLoopbackListenAddress make these decisions, and OnOk uses the
 * same check to refuse closing with a bad address while enabled.
 */
#include "ui/metrics_dialog.h"

#include <wx/checkbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "engine/metrics_endpoint.h"
#include "ui/section_title.h"

MetricsDialog::MetricsDialog(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager, bool enabled,
                             const std::string& listen)
    : wxDialog(parent, wxID_ANY, tr("metrics.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog")
{
    // A missing theme manager is replaced by a default one so the buttons still get a theme.
    if (!themeManager)
        themeManager = std::make_shared<ThemeManager>();
    const int gap = FromDIP(6);
    // The width at which the warning text is wrapped.
    const int wrap = FromDIP(420);
    auto* outer = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                     wxBEVEL_SUNKEN);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(CreateSectionTitle(outer, tr("metrics.section")), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);

    enabled_ = new wxCheckBox(outer, kEnabledId, tr("metrics.enabled"));
    enabled_->SetValue(enabled);
    column->Add(enabled_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(outer, wxID_ANY, tr("metrics.listen")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             FromDIP(8));
    listen_ = new wxTextCtrl(outer, kListenId, wxString::FromUTF8(listen));
    listen_->SetMinSize(wxSize(FromDIP(220), -1));
    listen_->SetToolTip(tr("metrics.listen_hint"));
    row->Add(listen_, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);

    url_ = new wxStaticText(outer, wxID_ANY, wxString());
    url_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    column->Add(url_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);

    // Both texts are wrapped once at their longest; only one shows at a time.
    warning_ = new wxStaticText(outer, wxID_ANY, tr("metrics.not_loopback"));
    warning_->Wrap(wrap);
    column->Add(warning_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    error_ = new wxStaticText(outer, wxID_ANY, wxString());
    column->Add(error_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxGradientButton(outer, kOkId, tr("common.ok"), themeManager->current()), 0, wxALL, gap);
    buttons->Add(new wxGradientButton(outer, kCancelId, tr("common.cancel"), themeManager->current()), 0, wxALL,
                 gap);
    buttons->AddStretchSpacer();
    column->Add(buttons, 0, wxEXPAND | wxALL, gap);
    outer->SetSizer(column);
    auto* fill = new wxBoxSizer(wxVERTICAL);
    fill->Add(outer, 1, wxEXPAND);
    SetSizer(fill);

    // Toggling the check box and editing the address both rerun Update.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Update(); }, kEnabledId);
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Update(); }, kListenId);
    Bind(wxEVT_BUTTON, &MetricsDialog::OnOk, this, kOkId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, kCancelId);
    // The buttons use custom IDs, so Escape and the affirmative action are mapped to them here.
    SetAffirmativeId(kOkId);
    SetEscapeId(kCancelId);

    // Sized for the tallest state: the warning shown, so nothing jumps later.
    warning_->Show();
    error_->SetLabel(textformat::formatText("metrics.bad_address", wxString("0")));
    const wxSize best = GetBestSize();
    SetMinSize(wxSize(std::max(best.x, FromDIP(460)), best.y));
    SetSize(GetMinSize());
    Update();
    CentreOnParent();
}

bool MetricsDialog::enabled() const { return enabled_->GetValue(); }

// Returns the address without surrounding blanks; Update, OnOk and the caller all see this trimmed
// text.
std::string MetricsDialog::listen() const { return listen_->GetValue().Strip(wxString::both).utf8_string(); }

// Shows the URL only when the address is valid. Shows the warning only when it is valid and not
// loopback. Shows the error only when it is invalid. All three stay hidden while the endpoint is
// disabled.
void MetricsDialog::Update()
{
    const bool on = enabled_->GetValue();
    listen_->Enable(on);
    const std::string address = listen();
    const std::string problem = listenAddressError(address);
    // The URL label is cleared whenever the address is invalid, so it never shows an old address.
    url_->SetLabel(problem.empty() ? textformat::formatText("metrics.url", wxString::FromUTF8(address))
                                   : wxString());
    url_->Show(on && problem.empty());
    warning_->Show(on && problem.empty() && !isLoopbackListenAddress(address));
    // The engine's reason is English; the user is told in their language
    // what is expected instead.
    error_->SetLabel(problem.empty() ? wxString()
                                     : textformat::formatText("metrics.bad_address", wxString::FromUTF8(address)));
    // The error text is wrapped again because its label changes with each address.
    error_->Wrap(FromDIP(420));
    error_->Show(on && !problem.empty());
    Layout();
}

void MetricsDialog::OnOk(wxCommandEvent&)
{
    // The address is checked only while enabled, so a malformed address can be saved with the
    // endpoint off. On refusal, focus returns to the field.
    if (enabled() && !listenAddressError(listen()).empty()) {
        listen_->SetFocus();
        return;
    }
    EndModal(wxID_OK);
}
