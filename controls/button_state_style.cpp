#include "controls/button_state_style.h"

#include <algorithm>

#include "controls/readable_colour.h"
#include "controls/theme.h"

namespace {
const wxColour kWhite(255, 255, 255);
const wxColour kBlack(0, 0, 0);

wxColour white(int alpha)
{
    return wxColour(255, 255, 255, static_cast<unsigned char>(alpha));
}

// The theme's text colour follows the desktop and is light on a dark one,
// while the fixed themes paint light bodies: fall back to black or white
// where the label would not be readable on the middle of the gradient.
void KeepLabelReadable(ButtonStateStyle& style)
{
    style.textColour = ReadableTextColour(mix(style.topColour, style.bottomColour, 0.5), style.textColour);
}
} // namespace

ButtonStyles BuildButtonStyles(const Theme& theme)
{
    const wxColour F = theme.faceColour();
    const wxColour L = theme.lightColour();
    const wxColour S = theme.shadowColour();
    const wxColour T = theme.textColour();
    const wxColour G = theme.grayTextColour();
    const wxColour Hl = theme.highlightColour();

    ButtonStyles s;
    s[static_cast<int>(ButtonState::Normal)] = {mix(L, kWhite, 0.8), mix(F, S, 0.3), S, white(80), T, 1, 2, 0};
    s[static_cast<int>(ButtonState::Hover)] = {mix(L, kWhite, 0.2), F, Hl, white(120), T, 1, 2, 0};
    s[static_cast<int>(ButtonState::Pressed)] = {F, L, mix(S, kBlack, 0.2), white(40), T, 2, 2, 0};
    s[static_cast<int>(ButtonState::Disabled)] = {mix(L, kWhite, 0.5), F, mix(S, F, 0.5), white(20), G, 1, 0, 0};
    s[static_cast<int>(ButtonState::FocusedHover)] = {L, F, Hl, white(100), T, 2, 2, 0};
    for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed, ButtonState::FocusedHover})
        KeepLabelReadable(s[static_cast<int>(state)]);
    return s;
}

ButtonState ChooseButtonState(bool enabled, bool pressed, bool focused, bool hovered)
{
    if (!enabled)
        return ButtonState::Disabled;
    if (pressed)
        return ButtonState::Pressed;
    if (focused && hovered)
        return ButtonState::FocusedHover;
    if (hovered)
        return ButtonState::Hover;
    return ButtonState::Normal;
}

wxSize ButtonSizeForLabel(const wxSize& labelExtent)
{
    return wxSize(std::max(labelExtent.x + 40, 100), labelExtent.y + 20);
}

int GlossLineAlpha(int glossAlpha, int k, int n)
{
    return static_cast<int>(glossAlpha * (1.0 - static_cast<double>(k) / n));
}

wxColour LabelShadowColour(const wxColour& text)
{
    const int luma = (299 * text.Red() + 587 * text.Green() + 114 * text.Blue()) / 1000;
    return luma >= 128 ? wxColour(0, 0, 0, 100) : wxColour(255, 255, 255, 128);
}
