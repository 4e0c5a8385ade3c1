/*
 * Paints the state badge onto an icon image. badgeColour picks the fill for each state, and
 * badgeGeometry places a circle overhanging the top-right corner and bounds the pixels to visit.
 * drawStatusBadge samples each of those pixels on a 4x4 grid to count how much of it lies in the
 * outer disc and in the inner disc. Each covered pixel is blended toward the outline colour by its
 * outer coverage, then toward the fill by its inner coverage. The part of the outline that the
 * fill leaves showing forms the ring.
 */
#include "ui/status_badge.h"

#include <algorithm>
#include <cmath>

wxColour badgeColour(IconState state)
{
    switch (state) {
    case IconState::AllAvailable: return {48, 178, 72};
    case IconState::SomeFailing: return {214, 54, 44};
    case IconState::Paused: return {140, 140, 140};
    // A default wxColour is not IsOk, and drawStatusBadge relies on that to draw nothing for
    // Unknown and NoData.
    default: return {};
    }
}

wxColour badgeOutlineColour()
{
    return {20, 20, 20};
}

BadgeGeometry badgeGeometry(int w, int h)
{
    BadgeGeometry g;
    // The diameter has a floor of 6 pixels. For example, with w = h = 64: R = 12, ring 3.84, r =
    // 8.16, cx = 54.56, cy = 9.44, columns 41..63, rows 0..22.
    const double diameter = std::max(0.375 * w, 6.0);
    g.outerRadius = diameter / 2;
    const double ring = std::max(0.16 * diameter, 1.0);
    g.innerRadius = g.outerRadius - ring;
    // Overhangs the right and top edges slightly.
    g.cx = w - g.outerRadius + std::max(0.04 * w, 1.0);
    g.cy = g.outerRadius - std::max(0.04 * h, 1.0);
    // Each bound is widened by one pixel and then clamped to the image, so the loops stay inside
    // the picture even where the circle overhangs it.
    g.firstColumn = std::max(static_cast<int>(std::trunc(g.cx - g.outerRadius)) - 1, 0);
    g.lastColumn = std::min(static_cast<int>(std::trunc(g.cx + g.outerRadius)) + 1, w - 1);
    g.firstRow = std::max(static_cast<int>(std::trunc(g.cy - g.outerRadius)) - 1, 0);
    g.lastRow = std::min(static_cast<int>(std::trunc(g.cy + g.outerRadius)) + 1, h - 1);
    return g;
}

void blendPixel(wxImage& image, int x, int y, const wxColour& colour, double t)
{
    if (t <= 0)
        return;
    const int oldAlpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
    auto mixChannel = [&](unsigned char target, unsigned char old) {
        // A fully transparent pixel's RGB values mean nothing, so the mix starts from the target
        // colour and antialiased edges are not tinted by hidden colour.
        const double from = oldAlpha == 0 ? target : old;
        return static_cast<unsigned char>(std::trunc(target * t + from * (1 - t) + 0.5));
    };
    image.SetRGB(x, y, mixChannel(colour.Red(), image.GetRed(x, y)),
                 mixChannel(colour.Green(), image.GetGreen(x, y)),
                 mixChannel(colour.Blue(), image.GetBlue(x, y)));
    if (image.HasAlpha()) {
        // Alpha only ever grows. For example, t = 0.5 over alpha 0 gives 128.
        const double alpha = std::max(t * 255, static_cast<double>(oldAlpha));
        image.SetAlpha(x, y, static_cast<unsigned char>(std::min(std::trunc(alpha + 0.5), 255.0)));
    }
}

void drawStatusBadge(wxImage& image, IconState state)
{
    const wxColour fill = badgeColour(state);
    if (!fill.IsOk() || !image.IsOk())
        return;
    if (!image.HasAlpha())
        image.InitAlpha();
    const BadgeGeometry g = badgeGeometry(image.GetWidth(), image.GetHeight());
    // These are the centres of a 4x4 grid of samples within one pixel, 16 samples in all.
    static constexpr double kOffsets[] = {0.125, 0.375, 0.625, 0.875};
    const double outer2 = g.outerRadius * g.outerRadius;
    const double inner2 = g.innerRadius * g.innerRadius;
    for (int y = g.firstRow; y <= g.lastRow; ++y) {
        for (int x = g.firstColumn; x <= g.lastColumn; ++x) {
            int outer = 0, inner = 0;
            for (double a : kOffsets) {
                for (double b : kOffsets) {
                    const double dx = x + a - g.cx, dy = y + b - g.cy;
                    const double d2 = dx * dx + dy * dy;
                    outer += d2 <= outer2 ? 1 : 0;
                    inner += d2 <= inner2 && g.innerRadius >= 0 ? 1 : 0;
                }
            }
            if (outer == 0)
                continue;
            blendPixel(image, x, y, badgeOutlineColour(), outer / 16.0);
            blendPixel(image, x, y, fill, inner / 16.0);
        }
    }
}
