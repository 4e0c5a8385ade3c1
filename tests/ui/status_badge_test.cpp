/*
 * Checks the status badge drawn into a tray picture. badgeGeometry places a ringed circle near the
 * top-right corner and gives the pixel range to touch, and drawStatusBadge fills it with the
 * state's colour inside an outline ring, blending edge pixels through blendPixel. States without a
 * badge colour leave the picture as it was.
 */
#include "ui/status_badge.h"

#include <gtest/gtest.h>

namespace {

// Reads a pixel's colour without its alpha.
wxColour at(const wxImage& image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

TEST(StatusBadge, GeometryPerSize)
{
    struct Case {
        int size;
        double outer, inner, cx, cy;
        int firstColumn, lastColumn, firstRow, lastRow;
    };
    // At 64: D = 24 gives outer 12, the ring of 3.84 gives inner 8.16, the offset is 2.56, so cy =
    // 12 - 2.56 = 9.44 and cx = 64 - 9.44 = 54.56. The range is the circle's box widened by one
    // pixel and clipped to the image, for example columns floor(42.56) - 1 = 41 up to 63. Size 8
    // keeps the 6-pixel minimum diameter.
    const Case cases[] = {
        // D = max(0.375w, 6); ring = max(0.16D, 1); offsets max(0.04w, 1).
        {16, 3.0, 2.0, 14.0, 2.0, 10, 15, 0, 6},
        {32, 6.0, 4.08, 27.28, 4.72, 20, 31, 0, 11},
        {64, 12.0, 8.16, 54.56, 9.44, 41, 63, 0, 22},
        {8, 3.0, 2.0, 6.0, 2.0, 2, 7, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const BadgeGeometry g = badgeGeometry(c.size, c.size);
        EXPECT_NEAR(g.outerRadius, c.outer, 1e-9);
        EXPECT_NEAR(g.innerRadius, c.inner, 1e-9);
        EXPECT_NEAR(g.cx, c.cx, 1e-9);
        EXPECT_NEAR(g.cy, c.cy, 1e-9);
        EXPECT_EQ(g.firstColumn, c.firstColumn);
        EXPECT_EQ(g.lastColumn, c.lastColumn);
        EXPECT_EQ(g.firstRow, c.firstRow);
        EXPECT_EQ(g.lastRow, c.lastRow);
    }
}

TEST(StatusBadge, FillRingAndUntouchedPixels)
{
    for (IconState state : {IconState::AllAvailable, IconState::SomeFailing, IconState::Paused}) {
        wxImage image(64, 64);
        // A light picture without alpha: drawing must add an alpha channel and leave untouched
        // pixels opaque.
        image.SetRGB(wxRect(0, 0, 64, 64), 200, 200, 255);
        drawStatusBadge(image, state);
        ASSERT_TRUE(image.HasAlpha());
        const BadgeGeometry g = badgeGeometry(64, 64);
        // The centre is the state's colour, fully opaque.
        EXPECT_EQ(at(image, static_cast<int>(g.cx), static_cast<int>(g.cy)), badgeColour(state));
        // Half way through the ring (radius 8.16 to 12): the outline colour.
        const int ringX = static_cast<int>(g.cx - (g.innerRadius + g.outerRadius) / 2);
        // ringX is 54.56 - (8.16 + 12) / 2 = 44.48, which is column 44.
        EXPECT_EQ(at(image, ringX, static_cast<int>(g.cy)), badgeOutlineColour());
        // Far from the badge nothing changed.
        EXPECT_EQ(at(image, 5, 60), wxColour(200, 200, 255));
        EXPECT_EQ(image.GetAlpha(5, 60), 255);
    }
}

TEST(StatusBadge, EdgePixelsBlendAndTransparentOnesTakeTheColour)
{
    wxImage image(64, 64);
    // Every pixel starts fully transparent, so only the badge's own alpha shows.
    image.InitAlpha();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.SetAlpha(x, y, 0);
    drawStatusBadge(image, IconState::SomeFailing);
    const BadgeGeometry g = badgeGeometry(64, 64);
    // A pixel partly covered by the outer circle: outline colour, partial alpha.
    const int edgeX = static_cast<int>(g.cx - g.outerRadius);
    const int y = static_cast<int>(g.cy);
    // edgeX is floor(54.56 - 12) = 42, and the circle's edge at 42.56 crosses that pixel; a
    // transparent pixel takes the outline colour outright instead of mixing with its old colour.
    EXPECT_EQ(at(image, edgeX, y), badgeOutlineColour());
    EXPECT_GT(image.GetAlpha(edgeX, y), 0);
    EXPECT_LT(image.GetAlpha(edgeX, y), 255);
    // Column 39 lies left of the drawn range, which starts at 41, so it stays transparent.
    EXPECT_EQ(image.GetAlpha(edgeX - 3, y), 0);
}

TEST(StatusBadge, BlendRoundsPerChannel)
{
    wxImage image(1, 1);
    image.SetRGB(0, 0, 0, 100, 255);
    image.InitAlpha();
    image.SetAlpha(0, 0, 100);
    blendPixel(image, 0, 0, wxColour(255, 0, 0), 0.5);
    // Blue 255 halves to 127.5 and rounds up to 128, just as red does.
    EXPECT_EQ(at(image, 0, 0), wxColour(128, 50, 128));  // trunc(127.5 + 0.5), trunc(50 + 0.5), ...
    EXPECT_EQ(image.GetAlpha(0, 0), 128);                 // max(127.5, 100) rounded
    blendPixel(image, 0, 0, wxColour(0, 0, 0), 0);        // no weight: no change
    EXPECT_EQ(at(image, 0, 0), wxColour(128, 50, 128));
}

TEST(StatusBadge, StatesWithoutBadgeLeaveThePicture)
{
    for (IconState state : {IconState::Unknown, IconState::NoData}) {
        wxImage image(16, 16);
        image.SetRGB(wxRect(0, 0, 16, 16), 1, 2, 3);
        drawStatusBadge(image, state);
        // No badge also means no alpha channel is added.
        EXPECT_FALSE(image.HasAlpha());
        EXPECT_EQ(at(image, 14, 2), wxColour(1, 2, 3));
        EXPECT_FALSE(badgeColour(state).IsOk());
    }
    wxImage invalid;
    // An image that is not OK is passed over.
    drawStatusBadge(invalid, IconState::SomeFailing);  // no crash
}

} // namespace
