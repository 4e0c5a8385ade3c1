#include "tests/support/gui_modal.h"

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
    actions_.push_back([result](wxDialog&) { return result; });
}

void ModalAnswerer::act(Action action)
{
    actions_.push_back(std::move(action));
}

std::vector<wxString> ModalAnswerer::messages() const
{
    std::vector<wxString> out;
    for (const Seen& s : seen_)
        if (!s.message.empty())
            out.push_back(s.message);
    return out;
}

void ModalAnswerer::onTick()
{
    wxDialog* open = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(w, wxDialog);
        // The innermost modal dialog is the one that waits for an answer.
        if (dialog != nullptr && dialog->IsModal() && dialog->IsShown())
            open = dialog;
    }
    if (open == nullptr)
        return;
    if (open != current_) {
        current_ = open;
        openedAt_ = std::chrono::steady_clock::now();
        Seen seen{open->GetTitle(), wxString()};
        if (auto* box = wxDynamicCast(open, wxMessageDialogEx))
            seen.message = box->GetMessage();
        seen_.push_back(seen);
        if (actions_.empty())
            answer(wxID_OK);
    }
    if (std::chrono::steady_clock::now() - openedAt_ > limit_) {
        current_ = nullptr;
        open->EndModal(wxID_ABORT);
        return;
    }
    if (actions_.empty())
        return;
    const int result = actions_.front()(*open);
    if (result == kKeepOpen)
        return;
    actions_.pop_front();
    current_ = nullptr;
    open->EndModal(result);
}

} // namespace testsupport
