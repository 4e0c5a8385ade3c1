/*
 * Checks the theme colours that ThemeManager computes from a fixed set of system colours, and the
 * mix function that blends them. The manager builds its themes from the given SystemColours, and
 * the tests read themes 0 to 4, with theme 1 current at the start. Colour expectations are
 * compared as "r,g,b,a" strings, so a failure prints all four channels, alpha included. The last
 * test repeats the readability checks on a light and a dark desktop.
 */
#include "controls/theme_manager.h"

#include <gtest/gtest.h>

#include "controls/colour_contrast.h"
#include "tests/controls/desktop_colours.h"

namespace {

// Fixed stand-ins for the system colours, so every value below is known.
SystemColours testSystem()
{
    SystemColours sys;
    sys.buttonFace = wxColour(240, 240, 240);
    sys.buttonHighlight = wxColour(255, 255, 255);
    sys.buttonShadow = wxColour(160, 160, 160);
    sys.buttonText = wxColour(0, 0, 0);
    sys.grayText = wxColour(109, 109, 109);
    sys.highlight = wxColour(0, 120, 215);
    sys.window = wxColour(255, 255, 255);
    return sys;
}

using Getter = wxColour (Theme::*)() const;

// One expected colour: the theme index, a slot name for the failure message, and the Theme getter
// to call.
struct ColourCase {
    int theme;
    const char* slot;
    Getter getter;
    wxColour expected;
};

std::string describe(const wxColour& c)
{
    return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," +
           std::to_string(c.Blue()) + "," + std::to_string(c.Alpha());
}

} // namespace

TEST(ThemeManagerTest, MixTruncatesEachChannel)
{
    // 85% highlight and 15% row colour: 33.75, 139.05, 218.15.
    EXPECT_EQ(mix(wxColour(0, 120, 215), wxColour(225, 247, 236), 0.15), wxColour(33, 139, 218));
    EXPECT_EQ(mix(wxColour(10, 20, 30), wxColour(200, 100, 0), 0.0), wxColour(10, 20, 30));
    EXPECT_EQ(mix(wxColour(10, 20, 30), wxColour(200, 100, 0), 1.0), wxColour(200, 100, 0));
    // The result is opaque even when both inputs carry alpha.
    EXPECT_EQ(mix(wxColour(0, 0, 0, 10), wxColour(255, 255, 255, 20), 0.5).Alpha(), 255);
}

TEST(ThemeManagerTest, ColoursOfEveryTheme)
{
    // The trailing notes give the mix behind a value; for the row, 160 + (240 − 160) × 0.7 = 216.
    const ColourCase cases[] = {
        // System: taken from or mixed out of the system colours.
        {0, "face", &Theme::faceColour, wxColour(240, 240, 240)},
        {0, "row", &Theme::rowColour, wxColour(216, 216, 216)},           // mix(160, 240, 0.7)
        {0, "altRow", &Theme::altRowColour, wxColour(250, 250, 250)},     // mix(255, 240, 0.3)
        {0, "hover", &Theme::hoverColour, wxColour(37, 139, 220)},        // mix(hl, 250, 0.15)
        {0, "groupHeader", &Theme::groupHeaderColour, wxColour(190, 190, 190)}, // mix(216, 160, .45)
        {0, "banner", &Theme::bannerColour, wxColour(187, 213, 234)},     // mix(face, hl, 0.22)
        {0, "bannerText", &Theme::bannerTextColour, wxColour(0, 0, 0)},
        // Blue.
        {1, "face", &Theme::faceColour, wxColour(193, 216, 248)},
        {1, "shadow", &Theme::shadowColour, wxColour(0, 120, 215)},
        {1, "hover", &Theme::hoverColour, wxColour(0, 120, 215)},
        {1, "groupHeader", &Theme::groupHeaderColour, wxColour(165, 196, 238)},
        {1, "bannerText", &Theme::bannerTextColour, wxColour(30, 58, 95)},
        // Green.
        {2, "light", &Theme::lightColour, wxColour(225, 247, 236)},
        {2, "shadow", &Theme::shadowColour, wxColour(153, 194, 176)},
        {2, "altRow", &Theme::altRowColour, wxColour(225, 247, 236)},
        {2, "hover", &Theme::hoverColour, wxColour(33, 139, 218)},
        {2, "banner", &Theme::bannerColour, wxColour(166, 210, 200)},
        // Lavender.
        {3, "row", &Theme::rowColour, wxColour(204, 208, 246)},
        {3, "shadow", &Theme::shadowColour, wxColour(150, 156, 214)},
        {3, "hover", &Theme::hoverColour, wxColour(34, 137, 220)}, // mix(hl, 231,234,252, .15)
        {3, "bannerText", &Theme::bannerTextColour, wxColour(46, 50, 112)},
        // Amber.
        {4, "face", &Theme::faceColour, wxColour(241, 208, 158)},
        {4, "hover", &Theme::hoverColour, wxColour(255, 224, 163)},
        {4, "banner", &Theme::bannerColour, wxColour(245, 208, 138)},
        {4, "bannerText", &Theme::bannerTextColour, wxColour(110, 80, 0)},
        {4, "grayText", &Theme::grayTextColour, wxColour(109, 109, 109)},
        {4, "accent", &Theme::accentColour, wxColour(0, 120, 215)},
    };
    const ThemeManager themes(testSystem());
    for (const auto& c : cases) {
        // Calls the getter through the member pointer on the theme at the case's index.
        const wxColour got = (themes.theme(c.theme).*c.getter)();
        EXPECT_EQ(describe(got), describe(c.expected)) << "theme " << c.theme << " " << c.slot;
    }
}

TEST(ThemeManagerTest, BlueIsCurrentAndUnknownIndexesChangeNothing)
{
    ThemeManager themes(testSystem());
    // A new manager starts on theme 1, the blue one.
    EXPECT_EQ(themes.currentIndex(), 1);
    EXPECT_EQ(themes.current().faceColour(), wxColour(193, 216, 248));

    themes.setCurrent(4);
    EXPECT_EQ(themes.current().bannerColour(), wxColour(245, 208, 138));
    // Indexes out of range, the int extremes among them, leave the current theme at 4.
    for (int bad : {5, 7, -1, -2147483647 - 1, 2147483647}) {
        themes.setCurrent(bad);
        EXPECT_EQ(themes.currentIndex(), 4) << bad;
    }
    themes.setCurrent(0);
    EXPECT_EQ(themes.currentIndex(), 0);
}

TEST(ThemeManagerTest, ToolkitColoursAreOpaque)
{
    // Default-constructed, unlike the other tests; every theme's colours must still be valid and
    // fully opaque.
    const ThemeManager themes;
    for (int i = 0; i < ThemeManager::kThemeCount; ++i) {
        const Theme& t = themes.theme(i);
        for (Getter g : {&Theme::faceColour, &Theme::shadowColour, &Theme::textColour,
                         &Theme::highlightColour, &Theme::rowColour, &Theme::hoverColour,
                         &Theme::bannerColour}) {
            const wxColour c = (t.*g)();
            EXPECT_TRUE(c.IsOk());
            EXPECT_EQ(c.Alpha(), 255) << "theme " << i;
        }
    }
}

// The theme's text is drawn on its face, its light colour and its row
// stripes; on a dark desktop the fixed themes keep their light faces, so
// their text must stay dark, while the System theme turns dark with the desktop.
TEST(ThemeManagerTest, TextReadsOnEveryThemeOnLightAndDarkDesktops)
{
    struct Desktop {
        const char* name;
        SystemColours sys;
    };
    // The light desktop is testSystem; the dark desktop's colours come from the test support
    // header.
    for (const Desktop& desktop : {Desktop{"light", testSystem()}, Desktop{"dark", testsupport::AdwaitaDarkColours()}}) {
        const ThemeManager themes(desktop.sys);
        for (int i = 0; i < ThemeManager::kThemeCount; ++i) {
            const Theme& t = themes.theme(i);
            for (Getter g : {&Theme::faceColour, &Theme::lightColour, &Theme::rowColour, &Theme::altRowColour}) {
                const wxColour behind = (t.*g)();
                EXPECT_GE(contrast::Ratio(t.textColour(), behind), contrast::kReadable)
                    << desktop.name << " desktop, theme " << i << ", text " << describe(t.textColour())
                    << " on " << describe(behind);
            }
            // The banner has its own text colour, checked against the banner colour.
            EXPECT_GE(contrast::Ratio(t.bannerTextColour(), t.bannerColour()), contrast::kReadable)
                << desktop.name << " desktop, theme " << i;
        }
        // The System theme follows the desktop: dark faces on a dark desktop.
        EXPECT_EQ(contrast::Luminance(themes.theme(0).faceColour()) < 0.2, desktop.sys.buttonFace.Red() < 128)
            << desktop.name;
    }
}
