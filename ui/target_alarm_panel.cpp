/*
 * Edits a target's alarm settings in three rows: which outcomes raise an alarm, which other host
 * it depends on, and how often to remind. load maps a Target's fields onto the choices, store maps
 * them back, and acceptable rejects, with a warning, a parent that TargetDependencies reports as a
 * loop. The parent list is built once from present_, without ownHost_ and sorted. parents_ keeps
 * that list, so choice index i maps to parents_[i-1], and index 0 means no parent.
 */
#include "ui/target_alarm_panel.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/message_dialog_ex.h"
#include "core/app_config.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "model/target_dependencies.h"

namespace {

constexpr int kDefaultRemindMinutes = 30;

}  // namespace

TargetAlarmPanel::TargetAlarmPanel(wxWindow* parent, const std::vector<Target>& present,
                                   const std::string& ownHost)
    : wxBeveledPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_NONE, wxBEVEL_SUNKEN),
      present_(present), ownHost_(ownHost)
{
    const int gap = FromDIP(6);
    // Two columns, label and field, with the field column taking the extra width.
    auto* grid = new wxFlexGridSizer(2, gap, FromDIP(8));
    grid->AddGrowableCol(1);
    const auto addRow = [&](const char* label, wxWindow* field, wxSizer* fieldSizer = nullptr) {
        grid->Add(new wxStaticText(this, wxID_ANY, tr(label)), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        if (fieldSizer != nullptr)
            grid->Add(fieldSizer, 1, wxEXPAND);
        else
            grid->Add(field, 1, wxEXPAND);
    };

    alarmOn_ = new wxChoice(this, wxID_ANY);
    for (const char* key : {"target.use_global", "preferences.alarm_on_timeouts", "preferences.alarm_on_failures"})
        alarmOn_->Append(tr(key));
    alarmOn_->SetSelection(0);
    addRow("target.alarm_on", alarmOn_);

    // Hosts switched off are offered too: while off they hold nothing down,
    // and the choice is kept for when they are on again.
    parent_ = new wxChoice(this, wxID_ANY);
    parent_->Append(tr("target.parent_none"));
    for (const Target& t : present_)
        if (t.hostname != ownHost_)
            parents_.push_back(t.hostname);
    std::sort(parents_.begin(), parents_.end());
    for (const std::string& host : parents_)
        parent_->Append(Translations::fromUtf8Lossy(host));
    parent_->SetSelection(0);
    parent_->SetToolTip(tr("target.parent_hint"));
    addRow("target.parent", parent_);

    auto* remindRow = new wxBoxSizer(wxHORIZONTAL);
    remind_ = new wxChoice(this, wxID_ANY);
    for (const char* key : {"target.use_global", "target.remind_never", "target.remind_every"})
        remind_->Append(tr(key));
    remind_->SetSelection(0);
    remind_->SetToolTip(tr("preferences.remind_minutes_hint"));
    remindSpin_ = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                                 AppConfig::kMaxRemindMinutes, kDefaultRemindMinutes);
    remindSpin_->Enable(false);
    remindRow->Add(remind_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    remindRow->Add(remindSpin_, 0, wxALIGN_CENTER_VERTICAL);
    addRow("target.remind", nullptr, remindRow);
    // The minutes spin is enabled only for "every", index 2.
    remind_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { remindSpin_->Enable(remind_->GetSelection() == 2); });

    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(grid, 0, wxEXPAND | wxALL, 2 * gap);
    SetSizer(box);
}

void TargetAlarmPanel::load(const Target& target)
{
    // An override of 0 or 1 selects the entry after "use global". Any other value selects "use
    // global", which store writes back as -1.
    alarmOn_->SetSelection(target.alarmOnOverride == 0 || target.alarmOnOverride == 1 ? target.alarmOnOverride + 1
                                                                                       : 0);
    const auto it = std::find(parents_.begin(), parents_.end(), target.parent);
    // A parent that is not in the list, including an empty one, shows as no parent.
    parent_->SetSelection(it == parents_.end() ? 0 : static_cast<int>(it - parents_.begin()) + 1);
    // Negative means use global, 0 means never, and a positive value means every that many
    // minutes. A value above AppConfig::kMaxRemindMinutes is shown at that maximum. Otherwise the
    // spin keeps its previous value.
    remind_->SetSelection(target.remindMinutes < 0 ? 0 : target.remindMinutes == 0 ? 1 : 2);
    if (target.remindMinutes > 0)
        remindSpin_->SetValue(std::min(target.remindMinutes, AppConfig::kMaxRemindMinutes));
    remindSpin_->Enable(remind_->GetSelection() == 2);
}

std::string TargetAlarmPanel::chosenParent() const
{
    const int selection = parent_->GetSelection();
    // No selection (-1) or index 0 gives an empty parent.
    return selection >= 1 && static_cast<std::size_t>(selection) <= parents_.size()
               ? parents_[static_cast<std::size_t>(selection) - 1]
               : std::string();
}

void TargetAlarmPanel::store(Target& target) const
{
    target.alarmOnOverride = alarmOn_->GetSelection() - 1;
    target.parent = chosenParent();
    const int remind = remind_->GetSelection();
    // This is the reverse of load's mapping: "never" stores 0, "every" stores the spin value, and
    // "use global" stores -1.
    target.remindMinutes = remind == 1 ? 0 : remind == 2 ? remindSpin_->GetValue() : -1;
}

bool TargetAlarmPanel::acceptable() const
{
    const std::string parent = chosenParent();
    // With an empty ownHost_ the loop check is skipped and any parent is accepted.
    if (ownHost_.empty() || !TargetDependencies::wouldLoop(present_, ownHost_, parent))
        return true;
    // The warning names the parent that would close the loop, and false tells the caller to keep
    // the dialog's values unsaved.
    wxMessageBoxEx(textformat::formatText("target.parent_loop", Translations::fromUtf8Lossy(parent)),
                   tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, nullptr);
    return false;
}
