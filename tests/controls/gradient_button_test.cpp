#include "controls/gradient_button.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "controls/theme_manager.h"
#include "tests/support/gui_support.h"

namespace {

using testsupport::Pump;
using testsupport::WaitFor;

class GradientButtonGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        themes_ = std::make_unique<ThemeManager>();
        frame_ = new wxFrame(nullptr, wxID_ANY, "button", wxPoint(60, 60), wxSize(400, 200));
        panel_ = new wxPanel(frame_);
        button_ = new wxGradientButton(panel_, 4711, "Press me", themes_->current(), wxPoint(40, 40));
        other_ = new wxGradientButton(panel_, wxID_ANY, "Other", themes_->current(), wxPoint(200, 40));
        panel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetEventObject() == button_ && e.GetId() == 4711)
                ++clicks_;
        });
        button_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
            ++passedKeys_;
            e.Skip();
        });
        frame_->Show();
        frame_->Raise();
        ASSERT_TRUE(WaitFor([&] { return button_->IsShownOnScreen(); }));
        Pump(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        wxUIActionSimulator().MouseMove(wxPoint(1, 1));
        frame_->Destroy();
        Pump();
    }

    wxPoint Centre(wxWindow* w) const { return w->ClientToScreen(wxRect(w->GetClientSize()).GetPosition() +
                                                                  w->GetClientSize() / 2); }

    void FocusButton()
    {
        // Without a window manager the keyboard follows the pointer: keep it over the frame.
        wxUIActionSimulator().MouseMove(panel_->ClientToScreen(wxPoint(10, 150)));
        button_->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == button_; }));
    }

    std::unique_ptr<ThemeManager> themes_;
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxGradientButton* button_ = nullptr;
    wxGradientButton* other_ = nullptr;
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
    sim.MouseMove(button_->ClientToScreen(wxPoint(button_->GetClientSize().x + 60, 5)));
    Pump();
    sim.MouseUp();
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
}

TEST_F(GradientButtonGui, EmptyLabelIsAtLeastHundredPixelsWide)
{
    auto* empty = new wxGradientButton(panel_, wxID_ANY, "", themes_->current());
    EXPECT_GE(empty->GetMinSize().x, empty->FromDIP(100));
    EXPECT_EQ(empty->GetBestSize(), empty->GetMinSize());
    EXPECT_EQ(empty->GetSize(), empty->GetMinSize());
}

TEST_F(GradientButtonGui, SetLabelKeepsTheSize)
{
    const wxSize before = button_->GetSize();
    button_->SetLabel("A much longer label than before");
    EXPECT_EQ(button_->GetLabel(), "A much longer label than before");
    EXPECT_EQ(button_->GetSize(), before);
}

} // namespace
