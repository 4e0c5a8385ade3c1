/*
 * GUI tests drive real wxGradientButton windows with wxUIActionSimulator, so they need a display
 * and a running event loop, which WaitFor and Pump service. GradientButtonGui shows a frame with
 * two buttons. It counts button events that come only from the button with id 4711, and counts
 * char events that reach that button's handler. GradientButtonDialog runs a modal dialog. A timer
 * that fires inside ShowModal performs one action, and a deadline ends the loop with -1 if nothing
 * answers the dialog.
 */
#include "controls/gradient_button.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <functional>

#include "controls/theme_manager.h"
#include "tests/support/gui_support.h"

namespace {

using testsupport::Pump;
using testsupport::WaitFor;

class GradientButtonGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Held by the fixture, so the themes still exist when TearDown destroys the frame and
        // pumps its deletion.
        themes_ = std::make_unique<ThemeManager>();
        frame_ = new wxFrame(nullptr, wxID_ANY, "button", wxPoint(60, 60), wxSize(400, 200));
        panel_ = new wxPanel(frame_);
        button_ = new wxGradientButton(panel_, 4711, "Press me", themes_->current(), wxPoint(40, 40));
        other_ = new wxGradientButton(panel_, wxID_ANY, "Other", themes_->current(), wxPoint(200, 40));
        // Button events travel up to the panel. Filtering by object and id counts clicks of
        // button_ only, never of other_.
        panel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetEventObject() == button_ && e.GetId() == 4711)
                ++clicks_;
        });
        // Skip lets the key continue to later handlers. The tests expect this count to stay at 0
        // for keys the button uses and to reach 1 for any other key.
        button_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
            ++passedKeys_;
            e.Skip();
        });
        frame_->Show();
        frame_->Raise();
        // Simulated input needs the button on screen; the short pump gives pending events time to
        // run first.
        ASSERT_TRUE(WaitFor([&] { return button_->IsShownOnScreen(); }));
        Pump(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        // Parks the pointer away from every window so no hover state carries over. Destroy is
        // deferred until the pump that follows.
        wxUIActionSimulator().MouseMove(wxPoint(1, 1));
        frame_->Destroy();
        Pump();
    }

    // Screen coordinates of the client area's centre, because the simulator moves the pointer in
    // screen coordinates.
    wxPoint Centre(wxWindow* w) const { return w->ClientToScreen(wxRect(w->GetClientSize()).GetPosition() +
                                                                  w->GetClientSize() / 2); }

    void FocusButton()
    {
        // Without a window manager the keyboard follows the pointer: keep it over the frame.
        wxUIActionSimulator().MouseMove(panel_->ClientToScreen(wxPoint(10, 150)));
        // Focus changes arrive asynchronously, hence the wait before any key is sent.
        button_->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == button_; }));
    }

    std::unique_ptr<ThemeManager> themes_;
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxGradientButton* button_ = nullptr;
    wxGradientButton* other_ = nullptr;
    // Incremented only for button events from button_ with id 4711.
    int clicks_ = 0;
    int passedKeys_ = 0;
};

TEST_F(GradientButtonGui, ClickSendsOneButtonEvent)
{
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(button_));
    ASSERT_TRUE(WaitFor([&] { return button_->IsHovered(); }));
    sim.MouseClick();
    EXPECT_TRUE(WaitFor([&] { return clicks_ == 1; }));
    // After the first click arrives, another pump confirms that no second event follows.
    Pump();
    EXPECT_EQ(clicks_, 1);
    EXPECT_FALSE(button_->IsPressed());
    EXPECT_EQ(wxWindow::FindFocus(), button_);  // a press takes the keyboard focus
}

TEST_F(GradientButtonGui, PressMoveOutReleaseSendsNothing)
{
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(button_));
    ASSERT_TRUE(WaitFor([&] { return button_->IsHovered(); }));
    sim.MouseDown();
    ASSERT_TRUE(WaitFor([&] { return button_->IsPressed(); }));
    // Moves the pointer 60 pixels to the right of the button while it is still held, so the
    // release lands outside it.
    sim.MouseMove(button_->ClientToScreen(wxPoint(button_->GetClientSize().x + 60, 5)));
    Pump();
    sim.MouseUp();
    // Waits 200 ms so that any late button event would still be counted.
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(clicks_, 0);
    EXPECT_FALSE(button_->IsPressed());
}

TEST_F(GradientButtonGui, SpaceAndReturnClickOnceEach)
{
    FocusButton();
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return button_->IsPressed(); }));
    EXPECT_EQ(clicks_, 0);  // the click comes with the release
    sim.KeyUp(WXK_SPACE);
    EXPECT_TRUE(WaitFor([&] { return clicks_ == 1; }));
    // Return is sent as a single char, with no separate down and up.
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return clicks_ == 2; }));
    Pump();
    EXPECT_EQ(clicks_, 2);
    EXPECT_EQ(passedKeys_, 0);  // handled keys are not passed on
}

TEST_F(GradientButtonGui, OtherKeysArePassedOn)
{
    FocusButton();
    wxUIActionSimulator sim;
    sim.Char('a');
    EXPECT_TRUE(WaitFor([&] { return passedKeys_ == 1; }));
    EXPECT_EQ(clicks_, 0);
    EXPECT_FALSE(button_->IsPressed());
}

TEST_F(GradientButtonGui, DisabledButtonIgnoresMouseAndKeys)
{
    button_->Enable(false);
    wxUIActionSimulator sim;
    sim.MouseMove(Centre(button_));
    Pump();
    sim.MouseClick();
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(clicks_, 0);
    EXPECT_FALSE(button_->IsPressed());
    EXPECT_FALSE(button_->IsHovered());

    // A disabled window takes no focus, so its keys are handed to it directly.
    for (int key : {WXK_SPACE, WXK_RETURN}) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = key;
        down.SetEventObject(button_);
        // ProcessEvent returning false means no handler consumed the key.
        EXPECT_FALSE(button_->GetEventHandler()->ProcessEvent(down)) << key; // passed on
        EXPECT_FALSE(button_->IsPressed()) << key;
        wxKeyEvent up(wxEVT_KEY_UP);
        up.m_keyCode = key;
        up.SetEventObject(button_);
        EXPECT_FALSE(button_->GetEventHandler()->ProcessEvent(up)) << key;
    }
    Pump();
    EXPECT_EQ(clicks_, 0);

    // Enabled again, the same key does click: the check above can fail.
    button_->Enable(true);
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_SPACE;
    // This event has no event object set, unlike the disabled checks above, and the button still
    // takes it.
    EXPECT_TRUE(button_->GetEventHandler()->ProcessEvent(down));
    EXPECT_TRUE(button_->IsPressed());
}

TEST_F(GradientButtonGui, FocusLeavingWhileSpaceIsHeldReleasesThePress)
{
    FocusButton();
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return button_->IsPressed(); }));
    // Focus moves away while Space is still down. The press must end, and the later release must
    // not click.
    other_->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == other_; }));
    EXPECT_FALSE(button_->IsPressed());
    sim.KeyUp(WXK_SPACE);
    Pump(std::chrono::milliseconds(150));
    EXPECT_EQ(clicks_, 0);
}

TEST_F(GradientButtonGui, RuntimeClassTellsItFromOtherWindows)
{
    wxWindow* button = button_;
    wxWindow* panel = panel_;
    // wxDynamicCast succeeds only if the class is registered with wx's runtime type information
    // under wxGradientButton.
    EXPECT_EQ(wxDynamicCast(button, wxGradientButton), button_);
    EXPECT_EQ(wxDynamicCast(panel, wxGradientButton), nullptr);
    EXPECT_EQ(wxString(button_->GetClassInfo()->GetClassName()), "wxGradientButton");
}

TEST_F(GradientButtonGui, EmptyLabelIsAtLeastHundredPixelsWide)
{
    auto* empty = new wxGradientButton(panel_, wxID_ANY, "", themes_->current());
    // The width is compared in DIP-scaled pixels, so the check holds on high-density screens too.
    EXPECT_GE(empty->GetMinSize().x, empty->FromDIP(100));
    EXPECT_EQ(empty->GetBestSize(), empty->GetMinSize());
    // A button created without a size starts at its minimum size.
    EXPECT_EQ(empty->GetSize(), empty->GetMinSize());
}

// A translation longer than the text the button was made with must not be clipped.
TEST_F(GradientButtonGui, SetLabelMakesRoomForALongerLabel)
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    // One button is laid out by a sizer and button_ is placed by hand, so both ways of getting
    // room are checked.
    auto* inSizer = new wxGradientButton(panel_, wxID_ANY, "OK", themes_->current());
    sizer->Add(inSizer, 0, wxTOP, 100);
    panel_->SetSizer(sizer);
    panel_->Layout();
    const wxString longer = "Apply the changes to every selected target";
    for (wxGradientButton* b : {button_, inSizer}) {
        const wxSize before = b->GetBestSize();
        b->SetLabel(longer);
        EXPECT_EQ(b->GetLabel(), longer);
        // The label's text extent plus 40 DIP of padding.
        const int needed = b->GetTextExtent(longer).x + b->FromDIP(40);
        EXPECT_GE(b->GetBestSize().x, needed);
        EXPECT_GT(b->GetBestSize().x, before.x);
        EXPECT_EQ(b->GetMinSize(), b->GetBestSize());
    }
    panel_->Layout();
    EXPECT_GE(inSizer->GetSize().x, inSizer->GetBestSize().x); // the sizer gives it the room
    EXPECT_GE(button_->GetSize().x, button_->GetBestSize().x);  // placed by hand, it grows itself
}

#ifdef __WXGTK__
TEST_F(GradientButtonGui, AssistiveTechnologyReadsItAsAButtonWithItsLabel)
{
    AtkObject* accessible = gtk_widget_get_accessible(button_->GetHandle());
    ASSERT_NE(accessible, nullptr);
    EXPECT_STREQ(atk_object_get_name(accessible), "Press me");
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PUSH_BUTTON);
    // Changing the label must update the accessible name as well.
    button_->SetLabel(wxString::FromUTF8("Übernehmen"));
    EXPECT_STREQ(atk_object_get_name(accessible), "Übernehmen");
}
#endif

// A dialog built from gradient buttons: Escape reaches its cancel button and
// Return its default button, wherever the focus is, except where the focused
// control uses the key itself.
class GradientButtonDialog : public ::testing::Test {
protected:
    struct Run {
        // Stays -1 unless ShowModal returns.
        int result = -1;
        bool acted = false;
    };

    // Builds a new dialog and its controls on every call, so field_, notes_, ok_ and cancel_ point
    // into the current dialog only.
    Run ShowAndPress(const std::function<void(wxDialog&)>& act)
    {
        ThemeManager themes;
        wxDialog dialog(nullptr, wxID_ANY, "dialog", wxPoint(80, 80), wxSize(420, 240));
        field_ = new wxTextCtrl(&dialog, wxID_ANY, "name");
        notes_ = new wxTextCtrl(&dialog, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
        ok_ = new wxGradientButton(&dialog, wxID_OK, "OK", themes.current());
        cancel_ = new wxGradientButton(&dialog, wxID_CANCEL, "Cancel", themes.current());
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(field_, 0, wxEXPAND | wxALL, 6);
        sizer->Add(notes_, 1, wxEXPAND | wxALL, 6);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(ok_, 0, wxALL, 6);
        row->Add(cancel_, 0, wxALL, 6);
        sizer->Add(row);
        dialog.SetSizer(sizer);

        Run run;
        // After eight seconds the timer ends the dialog with -1, so a key that answers nothing
        // fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            // Ticks before the dialog is modal and on screen are ignored, because key input would
            // go nowhere.
            if (!dialog.IsModal() || !dialog.IsShownOnScreen())
                return;
            if (std::chrono::steady_clock::now() > deadline) {
                dialog.EndModal(-1);
                return;
            }
            if (run.acted)
                return;
            // Without a window manager the keyboard goes to the window under the pointer.
            wxUIActionSimulator().MouseMove(dialog.ClientToScreen(wxPoint(5, 5)));
            // Set before act runs, so a timer tick that fires while act waits in WaitFor does not
            // start the action again.
            run.acted = true;
            act(dialog);
        });
        timer.Start(50);
        // ShowModal returns the id passed to EndModal. For the buttons, that is wxID_OK or
        // wxID_CANCEL.
        run.result = dialog.ShowModal();
        timer.Stop();
        return run;
    }

    // The target is fetched through a function because the controls exist only once ShowAndPress
    // has created them.
    std::function<void(wxDialog&)> FocusThenPress(std::function<wxWindow*()> target, int key)
    {
        return [target, key](wxDialog&) {
            wxWindow* w = target();
            w->SetFocus();
            ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == w; }));
            wxUIActionSimulator().Char(key);
        };
    }

    wxTextCtrl* field_ = nullptr;
    wxTextCtrl* notes_ = nullptr;
    wxGradientButton* ok_ = nullptr;
    wxGradientButton* cancel_ = nullptr;
};

TEST_F(GradientButtonDialog, EscapeAndReturnReachTheCancelAndDefaultButtons)
{
    struct Case {
        const char* name;
        std::function<wxWindow*()> focus;
        int key;
        int result;
    };
    const Case cases[] = {
        {"escape in a text field", [this] { return field_; }, WXK_ESCAPE, wxID_CANCEL},
        {"escape on the OK button", [this] { return ok_; }, WXK_ESCAPE, wxID_CANCEL},
        {"return in a text field", [this] { return field_; }, WXK_RETURN, wxID_OK},
        {"return on the Cancel button clicks Cancel", [this] { return cancel_; }, WXK_RETURN, wxID_CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = ShowAndPress(FocusThenPress(c.focus, c.key));
        EXPECT_TRUE(run.acted);
        EXPECT_EQ(run.result, c.result);
    }
}

TEST_F(GradientButtonDialog, ReturnInAMultiLineFieldStaysThere)
{
    const Run run = ShowAndPress([this](wxDialog& dialog) {
        notes_->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == notes_; }));
        wxUIActionSimulator sim;
        sim.Char(WXK_RETURN);
        sim.Text("x");
        ASSERT_TRUE(WaitFor([&] { return notes_->GetValue().Contains("x"); }));
        EXPECT_TRUE(dialog.IsModal()); // Return made a new line, not an answer
        EXPECT_TRUE(notes_->GetValue().Contains("\n"));
        // wxID_APPLY belongs to neither button, so a result equal to it shows the dialog was ended
        // here and not by a button.
        dialog.EndModal(wxID_APPLY);
    });
    EXPECT_EQ(run.result, wxID_APPLY);
}

} // namespace
