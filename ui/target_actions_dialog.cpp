/*
 * Builds a modal dialog on a beveled panel with two sections, the content check and the action
 * list, and OK and Cancel buttons that end the modal loop with their own ids. The content check
 * shown is that of the first HTTP or HTTPS service, kept in shownCheck_. Without such a service
 * the panel is disabled and a different note is shown. applyTo reads both panels back into a
 * Target.
 */
#include "ui/target_actions_dialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "ui/action_list_panel.h"
#include "ui/content_check_panel.h"
#include "ui/section_title.h"

namespace {

bool isHttp(const Service& service)
{
    return service.protocol == Protocol::HTTP || service.protocol == Protocol::HTTPS;
}

}  // namespace

TargetActionsDialog::TargetActionsDialog(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                                         const Target& target)
    : wxDialog(parent, wxID_ANY, tr("target_actions.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER)
{
    // A null manager is replaced by a default one, so a theme is always available for the buttons.
    if (!themeManager)
        themeManager = std::make_shared<ThemeManager>();
    const Theme& theme = themeManager->current();
    const int gap = FromDIP(6);
    auto* outer = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                     wxBEVEL_SUNKEN);
    auto* column = new wxBoxSizer(wxVERTICAL);

    column->Add(CreateSectionTitle(outer, tr("target_actions.content_check")), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    content_ = new ContentCheckPanel(outer, tr("content_check.none"));
    // Only the first HTTP or HTTPS service's check is shown, even when later services have checks
    // of their own.
    const auto firstHttp = std::find_if(target.services.begin(), target.services.end(), isHttp);
    if (firstHttp != target.services.end()) {
        shownCheck_ = firstHttp->contentCheck;
        content_->SetCheck(shownCheck_);
    } else {
        content_->Enable(false);
    }
    column->Add(content_, 0, wxEXPAND | wxALL, 2 * gap);
    auto* note = new wxStaticText(outer, wxID_ANY,
                                  firstHttp != target.services.end() ? tr("target_actions.content_note")
                                                                     : tr("target_actions.no_http"));
    note->Wrap(FromDIP(440));
    column->Add(note, 0, wxLEFT | wxRIGHT, 2 * gap);

    column->Add(CreateSectionTitle(outer, tr("target_actions.actions")), 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
    actions_ = new ActionListPanel(outer);
    actions_->SetActions(target.actions);
    column->Add(actions_, 1, wxEXPAND | wxALL, 2 * gap);
    auto* globalNote = new wxStaticText(outer, wxID_ANY, tr("target_actions.global_note"));
    globalNote->Wrap(FromDIP(440));
    column->Add(globalNote, 0, wxLEFT | wxRIGHT, 2 * gap);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxGradientButton(outer, wxID_OK, tr("common.ok"), theme), 0, wxALL, gap);
    buttons->Add(new wxGradientButton(outer, wxID_CANCEL, tr("common.cancel"), theme), 0, wxALL, gap);
    buttons->AddStretchSpacer();
    column->Add(buttons, 0, wxEXPAND | wxALL, gap);
    outer->SetSizer(column);
    auto* fill = new wxBoxSizer(wxVERTICAL);
    fill->Add(outer, 1, wxEXPAND);
    SetSizer(fill);

    // Both buttons end the modal loop directly with their own id.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, wxID_CANCEL);
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    const wxSize best = GetBestSize();
    // The dialog is at least 480 DIP wide and opens at its minimum size.
    SetMinSize(wxSize(std::max(best.x, FromDIP(480)), best.y));
    SetSize(GetMinSize());
    CentreOnParent();
}

void TargetActionsDialog::applyTo(Target& target) const
{
    // Services may have checks of their own from the catalogue: they are kept
    // unless the check was changed here.
    const ContentCheck check = content_->GetCheck();
    // Compared with what was shown, not with each service. For example, services holding checks X
    // and Y, with X shown: leaving X keeps Y on the second service, while choosing Z sets Z on
    // both. With no HTTP service the loop changes nothing.
    if (!(check == shownCheck_))
        for (Service& service : target.services)
            if (isHttp(service))
                service.contentCheck = check;
    // The target's actions are replaced as a whole by the panel's list.
    target.actions = actions_->GetActions();
}
