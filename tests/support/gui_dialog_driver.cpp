/*
 * Drives modal dialogs from inside their own event loop with simulated pointer and keyboard input.
 * Every click in Input goes through ClickAt, which moves the pointer, waits, clicks and waits
 * again; TypeInto and Key add keyboard input on top of that. MessageBoxCatcher and RunModal both
 * poll with a wxTimer, so they act only while some event loop, such as the one ShowModal runs,
 * dispatches timer events.
 */
#include "tests/support/gui_dialog_driver.h"

#include <wx/button.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>

#include "controls/message_dialog_ex.h"
#include "tests/support/gui_support.h"

namespace testsupport {

void Input::Settle()
{
    // Settle is a fixed 60 ms run of Pump; input that takes longer to be handled is not waited
    // for.
    Pump(std::chrono::milliseconds(60));
}

void Input::Click(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    ClickAt(window, wxPoint(size.x / 2, size.y / 2));
}

void Input::ClickAt(wxWindow* window, const wxPoint& clientPoint)
{
    // Two clicks on one spot within the double-click time would arrive as a
    // double click, which is not what the test means.
    static wxPoint lastPoint(-1, -1);
    static auto lastTime = std::chrono::steady_clock::time_point{};
    const wxPoint screen = window->ClientToScreen(clientPoint);
    const auto doubleClickTime = std::chrono::milliseconds(500);
    const auto since = std::chrono::steady_clock::now() - lastTime;
    // lastPoint and lastTime are shared by every call, whatever the window. A click within 8 px on
    // both axes of the last one and sooner than 500 ms after it first waits out the rest: a click
    // 200 ms after one on the same spot pumps 300 ms more.
    if (std::abs(screen.x - lastPoint.x) < 8 && std::abs(screen.y - lastPoint.y) < 8 && since < doubleClickTime)
        Pump(std::chrono::duration_cast<std::chrono::milliseconds>(doubleClickTime - since));
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    // The move is handled before the press, so the press lands on the window under the new pointer
    // position.
    Settle();
    sim.MouseClick();
    lastPoint = screen;
    lastTime = std::chrono::steady_clock::now();
    Settle();
}

void Input::TypeInto(wxWindow* field, const wxString& text)
{
    // Near the left end: spin controls have their arrow buttons on the right.
    const wxSize size = field->GetClientSize();
    // For a 40 px wide field at a scale of 1 the click lands at x = min(12, 10) = 10.
    ClickAt(field, wxPoint(std::min(field->FromDIP(12), size.x / 4), size.y / 2));
    wxUIActionSimulator sim;
    // Ctrl+A selects the contents, so the following Delete or typed text replaces them instead of
    // adding to them.
    sim.Char('a', wxMOD_CONTROL);
    Settle();
    if (text.empty()) {
        sim.Char(WXK_DELETE);
    } else {
        sim.Text(text.utf8_str());
    }
    Settle();
}

void Input::Key(int keyCode, int modifiers)
{
    wxUIActionSimulator().Char(keyCode, modifiers);
    Settle();
}

MessageBoxCatcher::MessageBoxCatcher()
{
    // The handler records and closes at most one box per tick, so stacked boxes are handled over
    // successive ticks.
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* box = dynamic_cast<wxMessageDialogEx*>(w);
            if (!box || !box->IsModal() || !box->IsShownOnScreen())
                continue;
            messages_.push_back({box->GetTitle(), box->GetMessage()});
            wxButton* first = box->GetButton(34);
            // The button's wxEVT_BUTTON goes straight to its handlers instead of a simulated
            // click, so the pointer position does not matter.
            wxCommandEvent click(wxEVT_BUTTON, first->GetId());
            click.SetEventObject(first);
            first->ProcessWindowEvent(click);
            return;
        }
    });
    timer_.Start(30);
}

MessageBoxCatcher::~MessageBoxCatcher()
{
    timer_.Stop();
}

std::vector<wxString> MessageBoxCatcher::Texts() const
{
    std::vector<wxString> texts;
    for (const ShownMessage& m : messages_)
        texts.push_back(m.message);
    return texts;
}

int RunModal(wxDialog& dialog, const std::function<void()>& script, std::chrono::milliseconds timeout)
{
    // Ticks before the dialog is modal and on screen do nothing. The first tick after that runs
    // the script once. Later ticks end the dialog with -1 once the timeout has passed, counted
    // from the moment the script returned.
    wxTimer timer;
    bool ran = false;
    std::chrono::steady_clock::time_point deadline{};
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dialog.IsModal())
            return;
        if (!ran) {
            if (!dialog.IsShownOnScreen())
                return;
            ran = true;
            // The pointer rests on the dialog so that it has the keyboard.
            wxUIActionSimulator().MouseMove(dialog.ClientToScreen(wxPoint(4, 4)));
            Pump(std::chrono::milliseconds(80));
            script();
            deadline = std::chrono::steady_clock::now() + timeout;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline)
            dialog.EndModal(-1);
    });
    timer.Start(40);
    const int result = dialog.ShowModal();
    timer.Stop();
    return result;
}

} // namespace testsupport
