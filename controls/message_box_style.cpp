#include "controls/message_box_style.h"

#include <wx/defs.h>

#include <algorithm>

MessageButtons ChooseMessageButtons(long style)
{
    MessageButtons b;
    b.results = {wxOK, wxNO, wxCANCEL};
    if (style & wxOK) {
        b.labels[0] = "Ok";
        b.set = kMessageOkButton;
    } else if (style & (wxYES | wxNO)) {
        b.labels[0] = "Yes";
        b.labels[1] = "No";
        b.results[0] = wxYES;
        b.set = kMessageYesNoButtons;
        b.count = 2;
    }
    if (style & wxCANCEL) {
        b.labels[2] = "Cancel";
        b.set |= kMessageCancelButton;
        ++b.count;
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
    s.width = std::max(messageWidth + iconPanelWidth + 50, buttonCount * (buttonWidth + 6) + 14);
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
