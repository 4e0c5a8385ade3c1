#pragma once
// What a message box shows for a style (buttons, results, icon) and how wide
// it is. Pure, so tests need no display.
#include <wx/string.h>

#include <array>
#include <string>

/// Bits of the button set.
enum MessageButtonSet { kMessageOkButton = 1, kMessageYesNoButtons = 2, kMessageCancelButton = 4 };

/// Window identifiers of the three buttons.
enum MessageButtonId { kMessageFirstButtonId = 34, kMessageSecondButtonId = 35, kMessageThirdButtonId = 36 };

struct MessageButtons {
    int set = 0;                        ///< MessageButtonSet bits
    std::array<std::string, 3> keys;    ///< label translation keys: first, second, third; unused ones empty
    std::array<int, 3> results{};       ///< modal result of each button
    int count = 1;                      ///< buttons present (the first always is)
    int escapeButton = 0;               ///< the button Escape and closing the window stand for
    bool HasSecond() const { return set & kMessageYesNoButtons; }
    bool HasThird() const { return set & kMessageCancelButton; }
    /// The answer that changes nothing: Cancel where present, else No, else OK.
    int EscapeResult() const { return results[escapeButton]; }
};

/// wxOK wins over wxYES / wxNO; wxCANCEL adds a third button. Without OK or Yes/No the first
/// button still ends the dialog with wxOK, and is labelled so.
MessageButtons ChooseMessageButtons(long style);

enum class MessageIcon { Error, Warning, Information, Question };

/// Error, then warning, then question; information otherwise (also without an icon bit).
MessageIcon ChooseMessageIcon(long style);

struct MessageBoxSize {
    int width = 0;
    int wrapWidth = -1;  ///< the message must be wrapped to this width; -1: no wrapping
};

/// The dialog's client width: room for icon panel and message, or for the buttons, but never
/// more than three fifths of the screen (the message then wraps).
MessageBoxSize ComputeMessageBoxWidth(int screenWidth, int messageWidth, int iconPanelWidth, int buttonWidth,
                                      int buttonCount);

/// The dialog's client height for the button height, icon panel height and message height.
int ComputeMessageBoxHeight(int buttonHeight, int iconPanelHeight, int messageHeight);
