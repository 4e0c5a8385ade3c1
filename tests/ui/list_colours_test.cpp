/*
 * Checks the colour helpers in listcolours. toned blends a colour toward a face colour, stripe
 * shades a base colour by column number, and uptime maps a percentage to one of three band
 * colours.
 */
#include "ui/list_colours.h"

#include <gtest/gtest.h>

namespace {

TEST(ListColours, TonedMovesSixtyTwoPercentTowardTheFaceTruncated)
{
    struct Case {
        wxColour c, face, expected;
    };
    // Each expected channel is c + (face - c) * 0.62, truncated toward zero, so equal inputs come
    // back unchanged.
    const Case cases[] = {
        {{160, 230, 160}, {240, 240, 240}, {209, 236, 209}},  // 160 + 80*0.62 = 209.6
        {{255, 50, 50}, {0, 0, 0}, {96, 19, 19}},             // 255 - 158.1 = 96.9
        {{0, 0, 0}, {255, 255, 255}, {158, 158, 158}},
        {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        const wxColour toned = listcolours::toned(c.c, c.face);
        EXPECT_EQ(toned, c.expected) << c.c.GetAsString(wxC2S_CSS_SYNTAX);
        EXPECT_EQ(toned.Alpha(), wxALPHA_OPAQUE);
    }
    // An invalid colour stays invalid, while an invalid face leaves the colour as it was.
    EXPECT_FALSE(listcolours::toned(wxColour(), wxColour(1, 2, 3)).IsOk());
    EXPECT_EQ(listcolours::toned(wxColour(1, 2, 3), wxColour()), wxColour(1, 2, 3));
}

TEST(ListColours, StripesDarkenRedAndGreenPerColumnAndWrap)
{
    const wxColour base(255, 255, 250);
    EXPECT_EQ(listcolours::stripe(base, 0), base);
    // Column 3 takes 6 off red and green, 2 per column, and leaves blue alone; column 128 is 256
    // off, which wraps back to the base.
    EXPECT_EQ(listcolours::stripe(base, 3), wxColour(249, 249, 250));
    EXPECT_EQ(listcolours::stripe(base, 128), base);
    // Red and green wrap modulo 256: 1 - 2 gives 255 and 0 - 2 gives 254.
    EXPECT_EQ(listcolours::stripe(wxColour(1, 0, 7), 1), wxColour(255, 254, 7));
}

TEST(ListColours, UptimeBandsUseTheUnroundedValue)
{
    struct Case {
        double percent;
        wxColour expected;
    };
    // 94.96 would round to 95 but still lands in the timeout band, so the bands compare the raw
    // value: 95 and up is available, 80 and up is timeout, anything lower is failed.
    for (const Case& c : {Case{100, listcolours::available()}, Case{95.0, listcolours::available()},
                          Case{94.96, listcolours::timeout()}, Case{80.0, listcolours::timeout()},
                          Case{79.9, listcolours::failed()}, Case{0, listcolours::failed()}})
        EXPECT_EQ(listcolours::uptime(c.percent), c.expected) << c.percent;
}

} // namespace
