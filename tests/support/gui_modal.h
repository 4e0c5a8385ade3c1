#pragma once
// Answers the modal windows that a command opens while a test waits for it.
// Message boxes are recorded (caption and message) and closed with the next
// queued answer, wxOK when none is queued. Other modal dialogs are recorded
// and handed to the next queued action until it gives a result or the dialog
// closes by itself; with no action queued they are cancelled. A dialog still
// open after the time limit is closed with wxID_ABORT, so a test that
// expected something else fails instead of hanging.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

class ModalAnswerer {
public:
    /// Returns the result to end the dialog with, or kKeepOpen to be called
    /// again at the next tick (for answers given with simulated keys).
    using Action = std::function<int(wxDialog&)>;
    static constexpr int kKeepOpen = -2;

    struct Seen {
        wxString title;
        wxString message;  ///< empty for dialogs other than message boxes
    };

    explicit ModalAnswerer(std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    /// The next message box ends with this result (wxOK, wxYES, wxNO, ...).
    void answer(int result);
    /// The next dialog that is not a message box is handed to action.
    void act(Action action);

    const std::vector<Seen>& seen() const { return seen_; }
    /// Messages of the message boxes seen so far.
    std::vector<wxString> messages() const;

private:
    void onTick();
    static bool stillModal(wxDialog* dialog);

    wxTimer timer_;
    std::deque<int> answers_;
    std::deque<Action> actions_;
    std::vector<Seen> seen_;
    wxDialog* actingOn_ = nullptr;
    std::chrono::steady_clock::time_point openedAt_;
    std::chrono::milliseconds limit_;
};

} // namespace testsupport
