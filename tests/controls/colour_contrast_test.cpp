#include "controls/colour_contrast.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

namespace {

using namespace contrast;

std::string css(const wxColour& c)
{
    return c.GetAsString(wxC2S_CSS_SYNTAX).ToStdString();
}

TEST(ColourContrast, RatiosOfKnownPairs)
{
    EXPECT_NEAR(Ratio(*wxBLACK, *wxWHITE), 21.0, 1e-9);
    EXPECT_NEAR(Ratio(*wxWHITE, *wxBLACK), 21.0, 1e-9);
    EXPECT_NEAR(Ratio(wxColour(160, 230, 160), wxColour(160, 230, 160)), 1.0, 1e-9);
    // #767676 on white is the classic just-readable grey.
    EXPECT_NEAR(Ratio(wxColour(118, 118, 118), *wxWHITE), 4.54, 0.01);
}

// The list's fixed cell colours against texts from a light and a dark desktop.
TEST(ColourContrast, TextsAreMadeReadableWithTheSmallestChange)
{
    struct Case {
        const char* name;
        wxColour text, background;
        bool unchanged;
    };
    const wxColour available(160, 230, 160), failed(255, 170, 170), timeout(255, 235, 140), alarm(255, 50, 50);
    const wxColour darkText(238, 238, 236), lightText(46, 52, 54), grey(146, 149, 149);
    const Case cases[] = {
        {"dark text on available", lightText, available, true},
        {"dark text on alarm red", *wxBLACK, alarm, true},
        {"light text on available", darkText, available, false},
        {"light text on refused", darkText, failed, false},
        {"light text on timeout", darkText, timeout, false},
        {"light text on a dark stripe", darkText, wxColour(43, 43, 43), true},
        {"header text on a dark group row", wxColour(60, 60, 100), wxColour(35, 35, 35), false},
        {"grey text on a light stripe", grey, wxColour(230, 230, 230), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxColour got = ReadableOn(c.text, c.background);
        EXPECT_GE(Ratio(got, c.background), kReadable) << css(got);
        if (c.unchanged) {
            EXPECT_EQ(css(got), css(c.text));
        } else {
            EXPECT_NE(css(got), css(c.text));
        }
        // Light backgrounds get a darker text, dark ones a lighter text.
        if (Luminance(c.background) > 0.5) {
            EXPECT_LT(Luminance(got), Luminance(c.background));
        }
    }
    // A grey text is darkened, not turned black: disabled rows still look disabled.
    const wxColour dimmed = ReadableOn(grey, wxColour(230, 230, 230));
    EXPECT_GT(dimmed.Red(), 40);
    EXPECT_LT(Ratio(dimmed, wxColour(230, 230, 230)), 7.0);
}

TEST(ColourContrast, FillsGiveWayToTheirText)
{
    // The desktop's white selection text on its blue highlight: the blue deepens.
    const wxColour blue(53, 132, 228);
    const wxColour fill = BackgroundFor(*wxWHITE, blue);
    EXPECT_GE(Ratio(*wxWHITE, fill), kReadable);
    EXPECT_LT(Luminance(fill), Luminance(blue));
    EXPECT_GT(fill.Blue(), fill.Red()); // still blue
    // Already readable: untouched.
    EXPECT_EQ(css(BackgroundFor(*wxWHITE, wxColour(21, 83, 158))), css(wxColour(21, 83, 158)));
    // Dark text on a dark fill: the fill lightens.
    EXPECT_GT(Luminance(BackgroundFor(*wxBLACK, wxColour(60, 60, 60))), Luminance(wxColour(60, 60, 60)));
}

TEST(ColourContrast, RememberedAnswersMatch)
{
    ReadableTextColours colours;
    const wxColour text(238, 238, 236), cell(160, 230, 160);
    const wxColour first = colours.For(text, cell);
    EXPECT_EQ(css(first), css(ReadableOn(text, cell)));
    EXPECT_EQ(css(colours.For(text, cell)), css(first));
    EXPECT_EQ(css(colours.For(*wxBLACK, cell)), css(*wxBLACK));
}

} // namespace
