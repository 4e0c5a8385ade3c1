#pragma once
// The actions run for every target when an outage starts or ends, reached
// from the preferences.
#include <memory>
#include <vector>

#include <wx/dialog.h>

#include "model/action.h"

class ActionListPanel;
class ThemeManager;

class GlobalActionsDialog : public wxDialog {
public:
    GlobalActionsDialog(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                        const std::vector<Action>& actions);

    std::vector<Action> actions() const;
    ActionListPanel* panel() const { return panel_; }

private:
    ActionListPanel* panel_ = nullptr;
};

/// The global actions as the settings keep them, and back; a text that does
/// not read gives no actions (and is logged).
std::vector<Action> globalActionsFromText(const std::string& json);
std::string globalActionsText(const std::vector<Action>& actions);
