/*
 * Installs a key hook on the dialog that turns unmodified Escape and Return into clicks on the
 * dialog's escape and affirmative buttons. It sends the same button event a mouse click would;
 * every other key is skipped on.
 */
#include "ui/dialog_keys.h"

#include <wx/dialog.h>

#include "controls/gradient_button.h"

namespace {

// Clicks the enabled, shown button of that id; false when there is none.
bool ClickButton(wxDialog* dialog, int id)
{
    // Neither id names a single button, so no lookup is tried.
    if (id == wxID_NONE || id == wxID_ANY)
        return false;
    wxWindow* button = dialog->FindWindow(id);
    if (!button || !button->IsEnabled() || !button->IsShown())
        return false;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    return true;
}

} // namespace

void BindDialogKeys(wxDialog* dialog)
{
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        if (event.GetModifiers() != wxMOD_NONE) {
            event.Skip();
            return;
        }
        switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            if (!ClickButton(dialog, dialog->GetEscapeId()))
                dialog->Close();
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // With a themed button focused, Return skips on to that button.
            if (!dynamic_cast<wxGradientButton*>(wxWindow::FindFocus()) &&
                ClickButton(dialog, dialog->GetAffirmativeId()))
                return;
            break;
        default:
            break;
        }
        event.Skip();
    });
}
