/*
 * Edits the list of actions run for every target in a modal dialog, and turns that list into the
 * JSON text the settings keep and back again. The dialog's ActionListPanel starts with the actions
 * passed in, and actions() reads the panel's current list. OK and Cancel only end the modal loop
 * with their id, so the caller reads actions() after ShowModal returns wxID_OK. An empty list and
 * an empty text stand for each other in both conversions.
 */
#include "ui/global_actions_dialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/logger.h"
#include "core/translations.h"
#include "ui/action_list_panel.h"
#include "ui/section_title.h"

GlobalActionsDialog::GlobalActionsDialog(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                                         const std::vector<Action>& actions)
    : wxDialog(parent, wxID_ANY, tr("global_actions.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER)
{
    // Without a theme manager a default one is made, so the two buttons below always get a theme.
    if (!themeManager)
        themeManager = std::make_shared<ThemeManager>();
    const int gap = FromDIP(6);
    auto* outer = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                     wxBEVEL_SUNKEN);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(CreateSectionTitle(outer, tr("global_actions.section")), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    panel_ = new ActionListPanel(outer);
    panel_->SetActions(actions);
    column->Add(panel_, 1, wxEXPAND | wxALL, 2 * gap);
    auto* note = new wxStaticText(outer, wxID_ANY, tr("global_actions.note"));
    note->Wrap(FromDIP(440));
    column->Add(note, 0, wxLEFT | wxRIGHT, 2 * gap);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxGradientButton(outer, wxID_OK, tr("common.ok"), themeManager->current()), 0, wxALL, gap);
    buttons->Add(new wxGradientButton(outer, wxID_CANCEL, tr("common.cancel"), themeManager->current()), 0, wxALL,
                 gap);
    buttons->AddStretchSpacer();
    column->Add(buttons, 0, wxEXPAND | wxALL, gap);
    outer->SetSizer(column);
    auto* fill = new wxBoxSizer(wxVERTICAL);
    fill->Add(outer, 1, wxEXPAND);
    SetSizer(fill);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, wxID_CANCEL);
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    // At least 480 DIP wide even when the content is narrower; the height is what the content
    // needs.
    const wxSize best = GetBestSize();
    SetMinSize(wxSize(std::max(best.x, FromDIP(480)), best.y));
    SetSize(GetMinSize());
    CentreOnParent();
}

std::vector<Action> GlobalActionsDialog::actions() const
{
    return panel_->GetActions();
}

std::vector<Action> globalActionsFromText(const std::string& json)
{
    // An empty setting means no actions and is neither parsed nor logged.
    if (json.empty())
        return {};
    try {
        return actionsFromJson(nlohmann::json::parse(json));
    } catch (const std::exception& e) {
        gLogger.log(LogLevel::Error, "The global actions in the settings were not read: %s", e.what());
        return {};
    }
}

std::string globalActionsText(const std::vector<Action>& actions)
{
    // No actions give an empty text rather than an empty JSON array, which globalActionsFromText
    // reads back as no actions.
    return actions.empty() ? std::string() : actionsToJson(actions).dump();
}
