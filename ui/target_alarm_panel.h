#pragma once
// The part of the target dialog that says when the target's failures alarm:
// which failures count, the host it is reached through (its parent) and
// reminders while an outage lasts. The dialog places it as one section and
// hands the target to it; in the several-hosts mode its values apply to
// every host added.
#include <string>
#include <vector>

#include "controls/beveled_panel.h"
#include "model/target.h"

class wxChoice;
class wxSpinCtrl;

class TargetAlarmPanel : public wxBeveledPanel {
public:
    /// present: the targets already in the list (the parents to offer);
    /// ownHost: the host being edited, empty when adding.
    TargetAlarmPanel(wxWindow* parent, const std::vector<Target>& present, const std::string& ownHost);

    /// Shows the target's settings.
    void load(const Target& target);
    /// Copies the settings into the target.
    void store(Target& target) const;
    /// False, after telling the user, when the chosen parent is itself
    /// reached through the host being edited.
    bool acceptable() const;

    /// Global, timeouts only, every failure.
    wxChoice* alarmOnChoice() const { return alarmOn_; }
    /// None, then the hosts the target may be reached through.
    wxChoice* parentChoice() const { return parent_; }
    /// Global, never, every N minutes.
    wxChoice* remindChoice() const { return remind_; }
    wxSpinCtrl* remindSpin() const { return remindSpin_; }

private:
    std::string chosenParent() const;

    std::vector<Target> present_;
    std::string ownHost_;
    /// Host names behind the parent choice's entries after the first.
    std::vector<std::string> parents_;
    wxChoice* alarmOn_ = nullptr;
    wxChoice* parent_ = nullptr;
    wxChoice* remind_ = nullptr;
    wxSpinCtrl* remindSpin_ = nullptr;
};
