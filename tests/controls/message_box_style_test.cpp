/*
 * Table tests of the pure functions that turn a message box style into buttons, result codes, an
 * icon and a size. Each ButtonCase gives the expected button set number, the button count, the
 * translation key for each slot and the slot whose answer Escape returns. The slots are 0 for OK
 * or Yes, 1 for No and 2 for Cancel, and an empty key marks an empty slot.
 */
#include "controls/message_box_style.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

namespace {

struct ButtonCase {
    const char* name;
    long style;
    int set;
    int count;
    const char* keys[3];
    int firstResult;
    int escapeButton; // the button Escape and closing the window stand for
};

TEST(MessageBoxStyle, ButtonsAndResultsFromStyle)
{
    const ButtonCase cases[] = {
        {"ok", wxOK, 1, 1, {"common.ok", "", ""}, wxOK, 0},
        {"ok wins over yes", wxOK | wxYES, 1, 1, {"common.ok", "", ""}, wxOK, 0},
        {"ok wins over yes/no", wxOK | wxYES | wxNO | wxCENTRE, 1, 1, {"common.ok", "", ""}, wxOK, 0},
        {"yes/no", wxYES | wxNO, 2, 2, {"common.yes", "common.no", ""}, wxYES, 1},
        {"no alone gives yes/no", wxNO, 2, 2, {"common.yes", "common.no", ""}, wxYES, 1},
        {"yes/no/cancel", wxYES | wxNO | wxCANCEL, 6, 3, {"common.yes", "common.no", "common.cancel"}, wxYES, 2},
        {"ok/cancel", wxOK | wxCANCEL, 5, 2, {"common.ok", "", "common.cancel"}, wxOK, 2},
        // Without OK or Yes/No the first button still answers OK, and says so.
        {"nothing", 0, 0, 1, {"common.ok", "", ""}, wxOK, 0},
        {"cancel only", wxCANCEL | wxICON_ERROR, 4, 2, {"common.ok", "", "common.cancel"}, wxOK, 2},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageButtons b = ChooseMessageButtons(c.style);
        EXPECT_EQ(b.set, c.set);
        EXPECT_EQ(b.count, c.count);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(b.keys[i], c.keys[i]) << i;
        EXPECT_EQ(b.results[0], c.firstResult);
        // Slots 1 and 2 always answer No (8) and Cancel (16), whatever the style; only slot 0
        // switches between OK and Yes.
        EXPECT_EQ(b.results[1], 8);
        EXPECT_EQ(b.results[2], 16);
        EXPECT_EQ(b.escapeButton, c.escapeButton);
        // The answer that changes nothing: Cancel, else No, else OK.
        EXPECT_EQ(b.EscapeResult(), c.escapeButton == 2 ? wxCANCEL : c.escapeButton == 1 ? wxNO : wxOK);
    }
    // The codes callers compare against.
    EXPECT_EQ(wxOK, 4);
    EXPECT_EQ(wxYES, 2);
    EXPECT_EQ(wxNO, 8);
    EXPECT_EQ(wxCANCEL, 16);
}

TEST(MessageBoxStyle, IconPrecedence)
{
    struct Case {
        long style;
        MessageIcon icon;
    };
    // The precedence these cases show is Error over Warning over Question over Information, and no
    // icon bits at all also gives Information.
    const Case cases[] = {
        {0, MessageIcon::Information},
        {wxOK, MessageIcon::Information},
        {wxICON_INFORMATION, MessageIcon::Information},
        {wxICON_QUESTION, MessageIcon::Question},
        {wxICON_WARNING, MessageIcon::Warning},
        {wxICON_ERROR, MessageIcon::Error},
        {wxICON_WARNING | wxICON_QUESTION, MessageIcon::Warning},
        {wxICON_ERROR | wxICON_WARNING | wxICON_QUESTION, MessageIcon::Error},
        {wxICON_QUESTION | wxICON_INFORMATION, MessageIcon::Question},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseMessageIcon(c.style), c.icon) << std::hex << c.style;
}

TEST(MessageBoxStyle, WidthAndWrapping)
{
    struct Case {
        const char* name;
        int screen, message, panel, button, buttons;
        int width, wrap;
    };
    // The widths fit message + panel + 50 while that stays within three fifths of the screen, as
    // in 200 + 76 + 50 = 326. Past that cap the width is the cap and the text wraps at cap − panel
    // − 50, so 475 on a 1000-pixel screen wraps at 600 − 76 − 50 = 474. A wrap of -1 means no
    // wrapping. In the second case the three buttons need more room than the message.
    const Case cases[] = {
        {"message decides", 1280, 200, 76, 80, 1, 326, -1},
        {"buttons decide", 1280, 20, 76, 90, 3, 302, -1},
        {"exactly the limit", 1000, 474, 76, 80, 1, 600, -1},
        {"one pixel over wraps", 1000, 475, 76, 80, 1, 600, 474},
        {"no icon", 1000, 900, 0, 80, 2, 600, 550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageBoxSize s = ComputeMessageBoxWidth(c.screen, c.message, c.panel, c.button, c.buttons);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.wrapWidth, c.wrap);
    }
    // Both cases fit first + max(second, third) + 40: 30 + 74 + 40 = 144 and 30 + 120 + 40 = 190.
    EXPECT_EQ(ComputeMessageBoxHeight(30, 74, 17), 144);
    EXPECT_EQ(ComputeMessageBoxHeight(30, 74, 120), 190);
}

} // namespace
