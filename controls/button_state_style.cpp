#include "controls/button_state_style.h"

#include <algorithm>

#include "controls/colour_contrast.h"
#include "controls/theme.h"

namespace {
const wxColour kWhite(255, 255, 255);
const wxColour kBlack(0, 0, 0);

wxColour white(int alpha)
{
    return wxColour(255, 255, 255, static_cast<unsigned char>(alpha));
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
    // The bodies shine toward white. On a dark theme (light text on a dark
    // face) that would put the light label on a near-white top: they shine
    // toward a lighter shade of the face instead.
    const bool dark = contrast::Luminance(T) > contrast::Luminance(F);
    const wxColour W = dark ? mix(F, T, 0.35) : kWhite;

    ButtonStyles s;
    s[static_cast<int>(ButtonState::Normal)] = {mix(L, W, 0.8), mix(F, S, 0.3), S, white(80), T, 1, 2, 0};
    s[static_cast<int>(ButtonState::Hover)] = {mix(L, W, 0.2), F, Hl, white(120), T, 1, 2, 0};
    s[static_cast<int>(ButtonState::Pressed)] = {F, L, mix(S, kBlack, 0.2), white(40), T, 2, 2, 0};
    s[static_cast<int>(ButtonState::Disabled)] = {mix(L, W, 0.5), F, mix(S, F, 0.5), white(20), G, 1, 0, 0};
    s[static_cast<int>(ButtonState::FocusedHover)] = {L, F, Hl, white(100), T, 2, 2, 0};
    // Whatever the theme, the label reads on the middle of its body, where it sits.
    for (ButtonStateStyle& style : s) {
        if (&style == &s[static_cast<int>(ButtonState::Disabled)])
            continue; // a disabled label is meant to be faint
        style.textColour = contrast::ReadableOn(style.textColour, mix(style.topColour, style.bottomColour, 0.5));
    }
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
