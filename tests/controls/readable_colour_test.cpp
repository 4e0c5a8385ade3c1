/*
 * Checks the contrast ratio between two colours and the choice of a text colour for a background:
 * the preferred colour is kept only while it reads well, and otherwise black or white takes its
 * place.
 */
#include "controls/readable_colour.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

namespace {

TEST(ReadableColour, ContrastRatioMatchesKnownPairs)
{
    EXPECT_NEAR(ContrastRatio(*wxBLACK, *wxWHITE), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(*wxWHITE, *wxBLACK), 21.0, 1e-9);
    // Mid grey 119 falls just short of 4.5 against white, a widely used readability threshold.
    EXPECT_NEAR(ContrastRatio(wxColour(119, 119, 119), *wxWHITE), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(wxColour(40, 90, 160), wxColour(40, 90, 160)), 1.0, 1e-9);
}

TEST(ReadableColour, KeepsThePreferredColourOnlyWhenItIsReadable)
{
    struct Case {
        const char* name;
        wxColour background, preferred, expected;
    };
    const wxColour pastelBlue(193, 216, 248), darkRow(60, 60, 60), lightText(238, 238, 236);
    const Case cases[] = {
        {"dark text on a pastel row", pastelBlue, wxColour(30, 30, 30), wxColour(30, 30, 30)},
        {"a dark desktop's light text on a pastel row", pastelBlue, lightText, *wxBLACK},
        {"light text on a dark row", darkRow, lightText, lightText},
        {"black text on a dark row", darkRow, *wxBLACK, *wxWHITE},
        {"no preferred colour", pastelBlue, wxColour(), *wxBLACK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadableTextColour(c.background, c.preferred), c.expected) << c.name;
}

} // namespace
