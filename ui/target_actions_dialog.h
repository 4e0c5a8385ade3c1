#pragma once
// A target's content check (for its HTTP and HTTPS services) and its
// actions on outage start and end, reached from the target dialog.
#include <memory>

#include <wx/dialog.h>

#include "model/target.h"

class ActionListPanel;
class ContentCheckPanel;
class ThemeManager;

class TargetActionsDialog : public wxDialog {
public:
    TargetActionsDialog(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager, const Target& target);

    /// Writes what was set into target: the content check into each of its
    /// HTTP and HTTPS services (only when it was changed here), the actions.
    void applyTo(Target& target) const;

    ContentCheckPanel* contentCheck() const { return content_; }
    ActionListPanel* actions() const { return actions_; }

private:
    ContentCheckPanel* content_ = nullptr;
    ActionListPanel* actions_ = nullptr;
    ContentCheck shownCheck_;
};
