#pragma once
// Escape and Return for dialogs whose buttons are the program's themed
// buttons. The toolkit's own handling only clicks its native buttons, so it
// never reaches ours: Escape clicks the button of the dialog's escape id
// (without one, the dialog is closed as by its close box), and Return clicks
// the button of its affirmative id. A focused themed button keeps Return and
// space for itself; keys with modifiers pass on.
class wxDialog;

void BindDialogKeys(wxDialog* dialog);
