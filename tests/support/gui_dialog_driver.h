#pragma once
// Driving modal dialogs in GUI tests: run a dialog's modal loop while a
// script clicks and types into it, and catch the program's message boxes
// that the script's input opens, recording their texts and closing them.
#include <wx/dialog.h>

#include <chrono>
#include <functional>
#include <vector>

#include <wx/string.h>
#include <wx/timer.h>

namespace testsupport {

/// Input through the pointer and the keyboard. Without a window manager the
/// keyboard goes to the window under the pointer, so every action first
/// moves the pointer onto its target. Each call waits until the toolkit has
/// handled the input.
class Input {
public:
    /// Left click in the middle of the window (or at a client point).
    static void Click(wxWindow* window);
    static void ClickAt(wxWindow* window, const wxPoint& clientPoint);
    /// Clicks into a text field, selects everything in it and types text over it.
    static void TypeInto(wxWindow* field, const wxString& text);
    /// One key (with modifiers) to the focused window.
    static void Key(int keyCode, int modifiers = wxMOD_NONE);
    /// Lets the toolkit handle what is queued.
    static void Settle();
};

/// One message box that was shown.
struct ShownMessage {
    wxString caption;
    wxString message;
};

/// While it exists, every wxMessageDialogEx that opens is recorded and closed
/// with its first button.
class MessageBoxCatcher {
public:
    MessageBoxCatcher();
    ~MessageBoxCatcher();
    MessageBoxCatcher(const MessageBoxCatcher&) = delete;
    MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

    const std::vector<ShownMessage>& Messages() const { return messages_; }
    std::vector<wxString> Texts() const;
    void Clear() { messages_.clear(); }

private:
    wxTimer timer_;
    std::vector<ShownMessage> messages_;
};

/// Shows the dialog modally and runs the script inside its modal loop once
/// the dialog is on the screen. Returns the modal result. A dialog still open
/// when the script has returned and the timeout has passed is ended with -1,
/// so a broken key path fails the test instead of hanging it.
int RunModal(wxDialog& dialog, const std::function<void()>& script,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

} // namespace testsupport
