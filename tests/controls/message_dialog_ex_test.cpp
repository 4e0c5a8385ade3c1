/*
 * Runs the custom message box through real modal loops with simulated keys and clicks, and
 * inspects its layout, labels, icon and pixels. RunBox starts a polling timer and then blocks in
 * wxMessageBoxEx. The timer finds the open box, waits until its first button has the focus, runs
 * the test's action once, and closes any box left open past the deadline. Buttons are addressed by
 * id: 34 for OK or Yes, 35 for No and 36 for Cancel. Results are the codes 2, 4, 8 and 16 for Yes,
 * OK, No and Cancel.
 */
#include "controls/message_dialog_ex.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <vector>

#include "core/translations.h"
#include "tests/support/gui_support.h"

namespace {

// Scans the top-level windows for a message box that is both modal and on screen, so a box not yet
// shown or already ending is not acted on.
wxMessageDialogEx* FindOpenBox()
{
    for (wxWindow* w : wxTopLevelWindows) {
        auto* box = dynamic_cast<wxMessageDialogEx*>(w);
        if (box && box->IsModal() && box->IsShownOnScreen())
            return box;
    }
    return nullptr;
}

struct ModalRun {
    int result = -1;
    // Set only when the action ran, which happens only after button 34 held the focus.
    bool firstButtonHadFocus = false;
};

// Shows a message box modally and, once its first button has the focus, runs
// the action (which queues simulated input). A box still open after ten
// seconds is closed with -1, so a broken key path fails instead of hanging.
ModalRun RunBox(const wxString& message, long style, const std::function<void(wxMessageDialogEx&)>& action)
{
    ModalRun run;
    bool acted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The timer keeps firing inside the modal loop that wxMessageBoxEx runs, which is how the test
    // acts while that call blocks.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxMessageDialogEx* box = FindOpenBox();
        if (!box)
            return;
        // The deadline check comes before the acted check, so a box that stays open after its
        // action still gets closed.
        if (std::chrono::steady_clock::now() > deadline) {
            box->EndModal(-1);
            return;
        }
        if (acted)
            return;
        // Without a window manager the keyboard goes to the window under the pointer.
        wxUIActionSimulator().MouseMove(box->ClientToScreen(wxPoint(5, 5)));
        // Until the first button has the focus, keys would go elsewhere; the timer simply tries
        // again 50 ms later.
        if (wxWindow::FindFocus() != box->GetButton(34))
            return;
        run.firstButtonHadFocus = true;
        acted = true;
        action(*box);
    });
    timer.Start(50);
    run.result = wxMessageBoxEx(message, "Test", style);
    timer.Stop();
    return run;
}

std::function<void(wxMessageDialogEx&)> Keys(std::vector<int> keys)
{
    // The key list is captured by value, so the action stays valid after the argument is gone.
    return [keys](wxMessageDialogEx&) {
        wxUIActionSimulator sim;
        for (int key : keys)
            sim.Char(key);
    };
}

TEST(MessageDialogExGui, KeysEndTheBoxWithTheButtonsResult)
{
    struct Case {
        const char* name;
        long style;
        std::vector<int> keys;
        int result;
    };
    // Tab moves the focus from button 34 to 35 to 36, so one Tab and then Return answers No (8)
    // and two answer Cancel (16).
    const Case cases[] = {
        {"return on Ok", wxOK | wxCENTRE, {WXK_RETURN}, 4},
        {"space on Ok", wxOK | wxICON_ERROR, {WXK_SPACE}, 4},
        {"ok wins over yes", wxOK | wxYES, {WXK_RETURN}, 4},
        {"return on Yes", wxYES | wxNO | wxICON_QUESTION | wxCENTRE, {WXK_RETURN}, 2},
        {"tab to No", wxYES | wxNO | wxICON_QUESTION, {WXK_TAB, WXK_RETURN}, 8},
        {"tab twice to Cancel", wxYES | wxNO | wxCANCEL, {WXK_TAB, WXK_TAB, WXK_RETURN}, 16},
        {"first button without OK or Yes", wxCANCEL, {WXK_RETURN}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModalRun run = RunBox(c.name, c.style, Keys(c.keys));
        EXPECT_TRUE(run.firstButtonHadFocus);
        EXPECT_EQ(run.result, c.result);
    }
}

TEST(MessageDialogExGui, ClickingCancelReturnsCancel)
{
    const ModalRun run = RunBox("Save the changes?", wxYES | wxNO | wxCANCEL, [](wxMessageDialogEx& box) {
        wxButton* cancel = box.GetButton(36);
        wxUIActionSimulator sim;
        // Clicks the centre of the Cancel button, converted to screen coordinates.
        sim.MouseMove(cancel->ClientToScreen(wxPoint(cancel->GetClientSize().x / 2, cancel->GetClientSize().y / 2)));
        sim.MouseClick();
    });
    EXPECT_EQ(run.result, 16);
}

// The shipped language files, for the tests that read button texts.
class MessageBoxLanguage : public ::testing::Test {
protected:
    // Loads the language files from the source tree; each case below then switches the language it
    // needs.
    void SetUp() override { Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang"); }
    void TearDown() override
    {
        // Leave no language behind for later tests in the same process.
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/no-such-dir");
    }
};

TEST_F(MessageBoxLanguage, ButtonsLabelsAndIconFollowTheStyleAndTheLanguage)
{
    struct Case {
        const char* name;
        const char* language;
        long style;
        std::vector<const char*> labels;  // of buttons 34, 35, 36; nullptr: absent
        MessageIcon icon;
    };
    const Case cases[] = {
        {"question", "en", wxYES | wxNO | wxICON_QUESTION | wxCENTRE, {"Yes", "No", nullptr}, MessageIcon::Question},
        {"ok and yes", "en", wxOK | wxYES, {"OK", nullptr, nullptr}, MessageIcon::Information},
        {"warning with cancel", "en", wxOK | wxCANCEL | wxICON_WARNING, {"OK", nullptr, "Cancel"},
         MessageIcon::Warning},
        {"error", "en", wxYES | wxNO | wxCANCEL | wxICON_ERROR, {"Yes", "No", "Cancel"}, MessageIcon::Error},
        {"no bits", "en", 0, {"OK", nullptr, nullptr}, MessageIcon::Information},
        {"question in German", "de", wxYES | wxNO | wxCANCEL | wxICON_QUESTION, {"Ja", "Nein", "Abbrechen"},
         MessageIcon::Question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Translations::instance().setLanguage(c.language));
        wxMessageDialogEx box("Message text", "Caption", c.style);
        EXPECT_EQ(box.GetTitle(), "Caption");
        EXPECT_EQ(box.GetIconKind(), c.icon);
        EXPECT_TRUE(box.GetIcon().IsOk());
        EXPECT_FALSE(box.HasFlag(wxCLOSE_BOX));
        // Each of the three ids either has no button, or a button with that id and the expected
        // label in the chosen language.
        for (int i = 0; i < 3; ++i) {
            wxButton* b = box.GetButton(34 + i);
            if (c.labels[i] == nullptr) {
                EXPECT_EQ(b, nullptr) << i;
            } else {
                ASSERT_NE(b, nullptr) << i;
                EXPECT_EQ(b->GetLabel(), wxString::FromUTF8(c.labels[i]));
                EXPECT_EQ(b->GetId(), 34 + i);
            }
        }
    }
}

// Escape and closing the window answer what changes nothing, and always one
// of the four codes callers compare against.
TEST(MessageDialogExGui, EscapeAndCloseGiveTheAnswerThatChangesNothing)
{
    struct Case {
        const char* name;
        long style;
        int result;
    };
    const Case cases[] = {
        {"yes, no, cancel", wxYES | wxNO | wxCANCEL | wxICON_QUESTION, wxCANCEL},
        {"yes, no", wxYES | wxNO | wxICON_QUESTION, wxNO},
        {"ok, cancel", wxOK | wxCANCEL, wxCANCEL},
        {"ok", wxOK | wxICON_ERROR, wxOK},
        {"no bits", 0, wxOK},
    };
    struct Way {
        const char* name;
        std::function<void(wxMessageDialogEx&)> action;
    };
    // Every case runs both ways, so Escape and Close must give the same answer.
    const Way ways[] = {
        {"escape", Keys({WXK_ESCAPE})},
        {"close", [](wxMessageDialogEx& box) { box.Close(); }},
    };
    for (const Case& c : cases) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(c.name) + " by " + way.name);
            const ModalRun run = RunBox(c.name, c.style, way.action);
            EXPECT_EQ(run.result, c.result);
        }
    }
}

TEST(MessageDialogExGui, ReturnActivatesTheDefaultButtonWhereverTheFocusIs)
{
    const ModalRun run = RunBox("Delete the target?", wxYES | wxNO | wxICON_QUESTION, [](wxMessageDialogEx& box) {
        // The focus leaves the buttons (a click on the icon, say).
        for (wxWindow* child : box.GetChildren())
            if (wxDynamicCast(child, wxPanel))
                child->SetFocus();
        // Confirms the focus really left the buttons before Return is sent.
        EXPECT_FALSE(wxDynamicCast(wxWindow::FindFocus(), wxButton));
        wxUIActionSimulator().Char(WXK_RETURN);
    });
    // Return still answers Yes, the result of the default button.
    EXPECT_EQ(run.result, wxYES);
}

TEST(MessageDialogExGui, DefaultConstructorMakesAnOkMessage)
{
    // Creates the box by class name through wx's dynamic class registry, which uses the default
    // constructor.
    wxObject* made = wxCreateDynamicObject("wxMessageDialogEx");
    ASSERT_NE(made, nullptr);
    auto* box = dynamic_cast<wxMessageDialogEx*>(made);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetTitle(), "Message");
    EXPECT_EQ(box->GetMessage(), "");
    EXPECT_EQ(box->GetButtonSet(), 1);
    ASSERT_NE(box->GetButton(34), nullptr);
    // The expected label is looked up from the translation key, so this holds in whatever language
    // is loaded.
    EXPECT_EQ(box->GetButton(34)->GetLabel(), tr("common.ok"));
    box->Destroy();
}

TEST(MessageDialogExGui, CentredWhenAsked)
{
    wxMessageDialogEx box("Delete the selected target?", "Confirm", wxYES | wxNO | wxICON_QUESTION | wxCENTRE);
    const wxRect screen = wxDisplay(&box).GetClientArea();
    const wxRect r = box.GetRect();
    // The box's centre must lie within 2 pixels of the centre of its display's client area on both
    // axes.
    EXPECT_NEAR(r.x + r.width / 2, screen.x + screen.width / 2, 2);
    EXPECT_NEAR(r.y + r.height / 2, screen.y + screen.height / 2, 2);
}

// Three fifths of the display the box is on, not of the whole X screen,
// which spans every monitor side by side.
TEST(MessageDialogExGui, LongMessageWrapsAtThreeFifthsOfItsDisplay)
{
    wxString message;
    // Sixty copies of a 32-character phrase make one line long enough to need wrapping.
    for (int i = 0; i < 60; ++i)
        message += "several words of a long message ";
    wxMessageDialogEx box(message, "Long", wxOK | wxCENTRE);
    const int sw = wxDisplay(&box).GetClientArea().width;
    // At the cap, the client width equals three fifths of the display's client width, in integer
    // division.
    EXPECT_EQ(box.GetClientSize().x, sw * 3 / 5);
    wxStaticText* text = nullptr;
    for (wxWindow* child : box.GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(child))
            text = t;
    ASSERT_NE(text, nullptr);
    // Wrapping shows as line breaks inserted into the label.
    EXPECT_TRUE(text->GetLabel().Contains("\n"));
    EXPECT_LE(text->GetSize().x, sw * 3 / 5);
}

TEST(MessageDialogExGui, ShortMessageKeepsItsNaturalWidth)
{
    wxMessageDialogEx box("Saved.", "Info", wxOK | wxCENTRE);
    const int sw = wxDisplay(&box).GetClientArea().width;
    EXPECT_LT(box.GetClientSize().x, sw * 3 / 5);
    const wxSize button = box.GetButton(34)->GetSize();
    // Even a short message leaves room for the OK button plus 6 + 14 pixels.
    EXPECT_GE(box.GetClientSize().x, button.x + 6 + 14);
}

TEST(MessageDialogExGui, ButtonBandColours)
{
    bool checked = false;
    const ModalRun run = RunBox("Band colours", wxOK | wxICON_WARNING, [&](wxMessageDialogEx& box) {
        const wxImage img = testsupport::GrabClientArea(&box);
        testsupport::SaveScreenshot(img, "message_box_warning");
        const int bh = box.GetButton(34)->GetSize().y;
        // The band starts bh + 24 DIPs above the bottom of the client area; row top + 1 is sampled
        // so the pixel lies within it.
        const int top = img.GetHeight() - (bh + box.FromDIP(24));
        auto px = [&](int x, int y) { return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); };
        // The stripe runs from dark blue at the left to light blue at the right.
        EXPECT_TRUE(testsupport::ColourNear(px(0, top + 1), wxColour(10, 36, 106), 6));
        EXPECT_TRUE(testsupport::ColourNear(px(img.GetWidth() - 1, top + 1), wxColour(142, 176, 219), 6));
        // The band's bottom row is close to its light end.
        EXPECT_TRUE(testsupport::ColourNear(px(2, img.GetHeight() - 1), wxColour(245, 245, 245), 6));
        checked = true;
        // Ending the box from inside the action makes its result wxOK, which is checked once
        // RunBox returns.
        box.EndModal(wxOK);
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.result, wxOK);
}

} // namespace
