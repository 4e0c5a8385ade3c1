/*
 * Polls every 40 ms for the innermost modal dialog and answers it from queues the test fills
 * beforehand: message boxes take values from answers_, other dialogs take functions from actions_.
 * Each queue is consumed front first, one entry per dialog. actingOn_ and openedAt_ tie the front
 * action to the dialog it works on across ticks. An action returning kKeepOpen therefore keeps its
 * dialog and its time limit until it ends, the dialog goes, or the limit passes.
 */
#include "tests/support/gui_modal.h"

#include <algorithm>

#include "controls/message_dialog_ex.h"

namespace testsupport {

ModalAnswerer::ModalAnswerer(std::chrono::milliseconds limit) : limit_(limit)
{
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onTick(); });
    timer_.Start(40);
}

ModalAnswerer::~ModalAnswerer()
{
    timer_.Stop();
}

void ModalAnswerer::answer(int result)
{
    answers_.push_back(result);
}

void ModalAnswerer::act(Action action)
{
    actions_.push_back(std::move(action));
}

std::vector<wxString> ModalAnswerer::messages() const
{
    std::vector<wxString> out;
    // Dialogs other than message boxes are recorded with an empty message and are skipped here, as
    // are boxes whose message is empty.
    for (const Seen& s : seen_)
        if (!s.message.empty())
            out.push_back(s.message);
    return out;
}

bool ModalAnswerer::stillModal(wxDialog* dialog)
{
    // A dialog on the caller's stack is gone from the list once destroyed.
    return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), dialog) !=
               wxTopLevelWindows.end() &&
           dialog->IsModal();
}

void ModalAnswerer::onTick()
{
    // stillModal checks the top-level list before dereferencing, because actingOn_ may point at a
    // dialog already destroyed.
    if (actingOn_ != nullptr && !stillModal(actingOn_)) {
        // The dialog closed by itself: its action is used up.
        actions_.pop_front();
        actingOn_ = nullptr;
    }
    wxDialog* open = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(w, wxDialog);
        // The innermost modal dialog is the one that waits for an answer.
        if (dialog != nullptr && dialog->IsModal() && dialog->IsShown())
            open = dialog;
    }
    if (open == nullptr)
        return;
    // Message boxes are handled first and never take an action, even when one is queued.
    if (auto* box = wxDynamicCast(open, wxMessageDialogEx)) {
        seen_.push_back({box->GetTitle(), box->GetMessage()});
        int result = wxOK;
        if (!answers_.empty()) {
            result = answers_.front();
            answers_.pop_front();
        }
        box->EndModal(result);
        return;
    }
    // A dialog seen for the first time is recorded once, and its limit runs from this tick, not
    // from when it opened.
    if (open != actingOn_) {
        seen_.push_back({open->GetTitle(), wxString()});
        if (actions_.empty()) {
            open->EndModal(wxID_CANCEL);
            return;
        }
        actingOn_ = open;
        openedAt_ = std::chrono::steady_clock::now();
    }
    if (std::chrono::steady_clock::now() - openedAt_ > limit_) {
        actions_.pop_front();
        actingOn_ = nullptr;
        open->EndModal(wxID_ABORT);
        return;
    }
    // The action may simulate input and return kKeepOpen to be polled again at the next tick.
    const int result = actions_.front()(*open);
    if (result == kKeepOpen)
        return;
    actions_.pop_front();
    actingOn_ = nullptr;
    open->EndModal(result);
}

} // namespace testsupport
