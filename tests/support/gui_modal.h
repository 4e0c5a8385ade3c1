#pragma once
// Answers the modal windows that a command opens while a test waits for it:
// each modal dialog is recorded (title, and the message of a message box) and
// handed to the next queued answer, or closed with wxID_OK when none is
// queued. A dialog still open after the time limit is closed with wxID_ABORT,
// so a test that expected something else fails instead of hanging.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

class ModalAnswerer {
public:
    /// Returns the result to end the dialog with, or kKeepOpen to look again
    /// at the next tick (for answers given with simulated keys).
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

    /// The next dialog ends with this result.
    void answer(int result);
    /// The next dialog is handed to action until it returns a result.
    void act(Action action);

    const std::vector<Seen>& seen() const { return seen_; }
    /// Messages of the message boxes seen so far.
    std::vector<wxString> messages() const;

private:
    void onTick();

    wxTimer timer_;
    std::deque<Action> actions_;
    std::vector<Seen> seen_;
    wxDialog* current_ = nullptr;
    std::chrono::steady_clock::time_point openedAt_;
    std::chrono::milliseconds limit_;
};

} // namespace testsupport
