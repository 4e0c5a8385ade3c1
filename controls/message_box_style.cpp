/*
 * Maps wxMessageBox style bits to the buttons, results, icon and size of the program's message
 * box, without touching any window. Results are preset to OK, No, Cancel for slots 0 to 2, so only
 * slot 0's result changes for Yes/No.
 */
#include "controls/message_box_style.h"

#include <wx/defs.h>

#include <algorithm>

MessageButtons ChooseMessageButtons(long style)
{
    MessageButtons b;
    b.results = {wxOK, wxNO, wxCANCEL};
    // A first button without OK or Yes/No still answers OK; it says so rather
    // than showing an empty face.
    b.keys[0] = "common.ok";
    // wxOK is tested first, so wxOK | wxYES_NO gives the OK button alone.
    if (style & wxOK) {
        b.set = kMessageOkButton;
    } else if (style & (wxYES | wxNO)) {
        b.keys[0] = "common.yes";
        b.keys[1] = "common.no";
        b.results[0] = wxYES;
        b.set = kMessageYesNoButtons;
        b.count = 2;
        // Escape stands for No here; the Cancel block below moves it to slot 2.
        b.escapeButton = 1;
    }
    // Cancel always takes slot 2. With wxOK | wxCANCEL, count is 2 and the buttons are in slots 0
    // and 2.
    if (style & wxCANCEL) {
        b.keys[2] = "common.cancel";
        b.set |= kMessageCancelButton;
        ++b.count;
        b.escapeButton = 2;
    }
    return b;
}

MessageIcon ChooseMessageIcon(long style)
{
    if (style & wxICON_ERROR)
        return MessageIcon::Error;
    if (style & wxICON_WARNING)
        return MessageIcon::Warning;
    if (style & wxICON_QUESTION)
        return MessageIcon::Question;
    return MessageIcon::Information;
}

MessageBoxSize ComputeMessageBoxWidth(int screenWidth, int messageWidth, int iconPanelWidth, int buttonWidth,
                                      int buttonCount)
{
    MessageBoxSize s;
    // For example, three buttons of width 80 need 3 * 86 + 14 = 272.
    s.width = std::max(messageWidth + iconPanelWidth + 50, buttonCount * (buttonWidth + 6) + 14);
    // On a 1920-wide screen the limit is 1152. A wider box is clamped to it, and the message is
    // wrapped to whatever width the icon panel and margin leave.
    const int limit = screenWidth * 3 / 5;
    if (limit < s.width) {
        s.wrapWidth = limit - iconPanelWidth - 50;
        s.width = limit;
    }
    return s;
}

int ComputeMessageBoxHeight(int buttonHeight, int iconPanelHeight, int messageHeight)
{
    return buttonHeight + std::max(iconPanelHeight, messageHeight) + 40;
}
