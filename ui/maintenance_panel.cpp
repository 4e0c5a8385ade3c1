/*
 * Shows the current maintenance windows on one line: a label, a summary that ellipsizes at its
 * end, and a button. The panel holds the windows and the subject shown in the dialog's title. edit
 * opens a MaintenanceDialog on a copy of the windows. When the user confirms a changed list,
 * setWindows stores it and refreshes the summary and tooltip.
 */
#include "ui/maintenance_panel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/translations.h"
#include "ui/maintenance_dialog.h"

MaintenancePanel::MaintenancePanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    const int gap = FromDIP(6);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, tr("maintenance.label")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    summary_ = new wxStaticText(this, wxID_ANY, tr("maintenance.none"), wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_END);
    row->Add(summary_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    button_ = new wxButton(this, wxID_ANY, tr("maintenance.button"));
    row->Add(button_, 0, wxALIGN_CENTER_VERTICAL);
    SetSizer(row);
    button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { edit(); });
}

void MaintenancePanel::setWindows(MaintenanceWindows windows, const wxString& subject)
{
    windows_ = std::move(windows);
    subject_ = subject;
    // The tooltip repeats the summary so the full text stays readable when the label is cut short.
    summary_->SetLabel(MaintenanceDialog::listSummary(windows_));
    summary_->SetToolTip(MaintenanceDialog::listSummary(windows_));
    Layout();
}

bool MaintenancePanel::edit()
{
    MaintenanceDialog dialog(this, subject_, windows_);
    // Returns false on cancel, and also when the confirmed list equals the current one, so callers
    // see a change only when there is one.
    if (dialog.ShowModal() != wxID_OK || dialog.windows() == windows_)
        return false;
    setWindows(dialog.windows(), subject_);
    return true;
}
