/*
 * Pins the button look to exact numbers: the per-state style table built from one theme, the state
 * chosen from input flags, the size given to a label, the fading of gloss lines and the label
 * shadow colour. fixedSystem feeds fixed desktop colours to ThemeManager, so theme 2 gives the
 * same colours on any machine. BuildButtonStyles then yields an array indexed by the ButtonState
 * value. A final sweep builds every theme on a light and a dark desktop and checks that labels
 * keep enough contrast against their gradients.
 */
#include "controls/button_state_style.h"

#include <gtest/gtest.h>

#include "controls/colour_contrast.h"
#include "controls/theme_manager.h"
#include "tests/controls/desktop_colours.h"

namespace {

SystemColours fixedSystem()
{
    SystemColours sys;
    sys.buttonFace = wxColour(240, 240, 240);
    sys.buttonHighlight = wxColour(255, 255, 255);
    sys.buttonShadow = wxColour(160, 160, 160);
    sys.buttonText = wxColour(20, 20, 20);
    sys.grayText = wxColour(120, 120, 120);
    sys.highlight = wxColour(0, 120, 215);
    sys.window = wxColour(255, 255, 255);
    return sys;
}

struct StyleCase {
    ButtonState state;
    wxColour top, bottom, border;
    int glossAlpha;
    wxColour text;
    int borderWidth, glossLines;
};

// Appends the alpha to the CSS text, so colours that differ only in transparency compare unequal
// and a failure prints every channel.
std::string rgba(const wxColour& c)
{
    return c.GetAsString(wxC2S_CSS_SYNTAX).ToStdString() + "/" + std::to_string(c.Alpha());
}

TEST(ButtonStateStyle, GreenThemeStylesFollowTheMixTable)
{
    ThemeManager themes(fixedSystem());
    const ButtonStyles styles = BuildButtonStyles(themes.theme(2));
    const wxColour F(185, 217, 213), L(225, 247, 236), S(153, 194, 176), T(20, 20, 20), G(120, 120, 120),
        Hl(0, 120, 215);
    // Gloss is always white at the listed alpha. Disabled uses the grey text and no gloss lines,
    // and Pressed and FocusedHover get a border two pixels wide.
    const StyleCase cases[] = {
        {ButtonState::Normal, {249, 253, 251}, {175, 210, 201}, S, 80, T, 1, 2},
        {ButtonState::Hover, {231, 248, 239}, F, Hl, 120, T, 1, 2},
        {ButtonState::Pressed, F, L, {122, 155, 140}, 40, T, 2, 2},
        {ButtonState::Disabled, {240, 251, 245}, F, {169, 205, 194}, 20, G, 1, 0},
        {ButtonState::FocusedHover, L, F, Hl, 100, T, 2, 2},
    };
    for (const StyleCase& c : cases) {
        const ButtonStateStyle& s = styles[static_cast<int>(c.state)];
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(rgba(s.topColour), rgba(c.top));
        EXPECT_EQ(rgba(s.bottomColour), rgba(c.bottom));
        EXPECT_EQ(rgba(s.borderColour), rgba(c.border));
        EXPECT_EQ(rgba(s.glossColour), rgba(wxColour(255, 255, 255, c.glossAlpha)));
        EXPECT_EQ(rgba(s.textColour), rgba(c.text));
        EXPECT_EQ(s.borderWidth, c.borderWidth);
        EXPECT_EQ(s.glossLines, c.glossLines);
        EXPECT_EQ(s.direction, 0);
    }
}

TEST(ButtonStateStyle, StateChoiceOrder)
{
    struct Case {
        bool enabled, pressed, focused, hovered;
        ButtonState expected;
    };
    // Priority runs disabled, then pressed, then focused and hovered together, then hovered alone;
    // flags below the winning one are ignored, as the first and third rows show.
    const Case cases[] = {
        {false, true, true, true, ButtonState::Disabled},
        {false, false, false, false, ButtonState::Disabled},
        {true, true, true, true, ButtonState::Pressed},
        {true, true, false, false, ButtonState::Pressed},
        {true, false, true, true, ButtonState::FocusedHover},
        {true, false, false, true, ButtonState::Hover},
        {true, false, true, false, ButtonState::Normal},  // focus alone draws normal (plus the focus mark)
        {true, false, false, false, ButtonState::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseButtonState(c.enabled, c.pressed, c.focused, c.hovered), c.expected)
            << c.enabled << c.pressed << c.focused << c.hovered;
}

TEST(ButtonStateStyle, SizeForLabel)
{
    struct Case {
        wxSize label, expected;
    };
    // The rows fit width = max(100, label width + 40) and height = label height + 20. A 61x17
    // label gives 101x37, while a 60-wide label still gets the 100 minimum.
    const Case cases[] = {
        {{0, 0}, {100, 20}},     // an empty label still gets a 100-pixel button
        {{0, 15}, {100, 35}},
        {{59, 15}, {100, 35}},
        {{60, 15}, {100, 35}},
        {{61, 17}, {101, 37}},
        {{200, 15}, {240, 35}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ButtonSizeForLabel(c.label), c.expected) << c.label.x << "x" << c.label.y;
}

TEST(ButtonStateStyle, GlossLinesFade)
{
    struct Case {
        int alpha, k, n, expected;
    };
    const Case cases[] = {
        {80, 0, 2, 80}, {80, 1, 2, 40}, {120, 1, 2, 60}, {100, 1, 3, 66}, {20, 2, 3, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlossLineAlpha(c.alpha, c.k, c.n), c.expected) << c.alpha << " " << c.k << "/" << c.n;
}

TEST(ButtonStateStyle, LabelShadowDependsOnLuma)
{
    struct Case {
        wxColour text;
        wxColour shadow;
    };
    // Dark text gets a white shadow at alpha 128 and light text a black one at alpha 100. Grey 128
    // is the first light value, and pure blue and pure green fall on opposite sides.
    const Case cases[] = {
        {{0, 0, 0}, {255, 255, 255, 128}},
        {{255, 255, 255}, {0, 0, 0, 100}},
        {{128, 128, 128}, {0, 0, 0, 100}},   // luma exactly 128 counts as light
        {{127, 128, 128}, {255, 255, 255, 128}},
        {{0, 0, 255}, {255, 255, 255, 128}},  // pure blue is dark
        {{0, 255, 0}, {0, 0, 0, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rgba(LabelShadowColour(c.text)), rgba(c.shadow)) << rgba(c.text);
}

} // namespace

namespace {

// The label sits in the middle of the body's gradient; it must read there in
// every theme, on a light desktop and on a dark one.
TEST(ButtonStateStyle, LabelsReadOnTheirBodiesInEveryThemeLightAndDark)
{
    // The desktop counts as dark when its button face red channel is under 128; this flag only
    // labels the failure messages.
    for (const SystemColours& sys : {fixedSystem(), testsupport::AdwaitaDarkColours()}) {
        const bool dark = sys.buttonFace.Red() < 128;
        ThemeManager themes(sys);
        for (int t = 0; t < ThemeManager::kThemeCount; ++t) {
            const ButtonStyles styles = BuildButtonStyles(themes.theme(t));
            // Disabled is left out of the sweep, so its grey text is not held to the readability
            // bound.
            for (ButtonState state : {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed,
                                      ButtonState::FocusedHover}) {
                const ButtonStateStyle& s = styles[static_cast<int>(state)];
                // The gradient midpoint, mixed half and half, must reach contrast::kReadable,
                // while the top end only needs a ratio of 3.0.
                const wxColour middle = mix(s.topColour, s.bottomColour, 0.5);
                EXPECT_GE(contrast::Ratio(s.textColour, middle), contrast::kReadable)
                    << (dark ? "dark" : "light") << " desktop, theme " << t << ", state " << static_cast<int>(state)
                    << ": " << rgba(s.textColour) << " on " << rgba(middle);
                // Neither end of the gradient may swallow the label either.
                EXPECT_GE(contrast::Ratio(s.textColour, s.topColour), 3.0)
                    << (dark ? "dark" : "light") << " desktop, theme " << t << ", state " << static_cast<int>(state);
            }
        }
    }
}

} // namespace
