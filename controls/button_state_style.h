#pragma once
// How a gradient button looks in each of its states, derived from a theme,
// plus the small rules of its geometry. Pure, so tests need no display.
#include <wx/colour.h>
#include <wx/gdicmn.h>

#include <array>

class Theme;

struct ButtonStateStyle {
    wxColour topColour;
    wxColour bottomColour;
    wxColour borderColour;
    wxColour glossColour;  ///< with alpha
    wxColour textColour;
    int borderWidth = 1;
    int glossLines = 0;
    int direction = 0;  ///< 0: top-to-bottom gradient; anything else: left-to-right
};

enum class ButtonState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3, FocusedHover = 4 };

using ButtonStyles = std::array<ButtonStateStyle, 5>;

/// The five state styles, in ButtonState order, from the theme's colours.
ButtonStyles BuildButtonStyles(const Theme& theme);

/// Disabled wins, then pressed, then focused-and-hovered, then hovered; a focused
/// button that is not hovered is drawn normal.
ButtonState ChooseButtonState(bool enabled, bool pressed, bool focused, bool hovered);

/// (max(label width + 40, 100), label height + 20).
wxSize ButtonSizeForLabel(const wxSize& labelExtent);

/// Alpha of gloss line k of n: the style's alpha fading linearly, truncated.
int GlossLineAlpha(int glossAlpha, int k, int n);

/// Black at alpha 100 under light text, white at alpha 128 under dark text.
wxColour LabelShadowColour(const wxColour& text);
