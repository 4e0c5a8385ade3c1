#pragma once
// The dialog that edits a list of maintenance windows: weekly ones (days, a
// start time and a length) and one-off ones (from, to), in local time. It
// edits a copy; the caller reads windows() after wxID_OK.
#include <wx/dialog.h>

#include "model/maintenance_window.h"

class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

class MaintenanceDialog : public wxDialog {
public:
    /// subject: the host or group the windows belong to, shown in the title.
    MaintenanceDialog(wxWindow* parent, const wxString& subject, MaintenanceWindows windows);

    const MaintenanceWindows& windows() const { return windows_; }

    /// One line per window, as the list and the target dialog show it.
    static wxString summary(const MaintenanceWindow& window);
    /// "none", one window's summary, or how many there are.
    static wxString listSummary(const MaintenanceWindows& windows);

    // For tests: the controls a user would use.
    wxListBox* list() const { return list_; }
    wxRadioButton* weeklyRadio() const { return weeklyRadio_; }
    wxRadioButton* onceRadio() const { return onceRadio_; }
    wxCheckBox* dayBox(int day) const { return dayBoxes_[day]; }
    wxTextCtrl* startField() const { return startField_; }
    wxSpinCtrl* lengthSpin() const { return lengthSpin_; }
    wxTextCtrl* fromField() const { return fromField_; }
    wxTextCtrl* toField() const { return toField_; }
    /// Adds the window the fields describe; false (with the reason shown
    /// under the fields) when they do not describe one.
    bool addFromFields();
    void removeSelected();
    /// The reason the last addFromFields failed; empty when it did not.
    wxString problem() const;

private:
    void refreshList();
    void syncKind();

    MaintenanceWindows windows_;
    wxListBox* list_ = nullptr;
    wxRadioButton* weeklyRadio_ = nullptr;
    wxRadioButton* onceRadio_ = nullptr;
    wxCheckBox* dayBoxes_[7] = {};
    wxTextCtrl* startField_ = nullptr;
    wxSpinCtrl* lengthSpin_ = nullptr;
    wxTextCtrl* fromField_ = nullptr;
    wxTextCtrl* toField_ = nullptr;
    wxButton* removeButton_ = nullptr;
    wxStaticText* problem_ = nullptr;
};
