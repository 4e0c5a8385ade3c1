/*
 * Computes WCAG relative luminance and contrast ratios, and when a pair of colours falls short of
 * a ratio, moves one of them toward black or white in twentieths until it reads. ReadableOn moves
 * the text and BackgroundFor moves the background. Both drop alpha first and move toward whichever
 * of black or white contrasts more with the colour held fixed. ReadableTextColours remembers
 * ReadableOn's answer for each pair of RGB values.
 */
#include "controls/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace contrast {

namespace {

double Linear(unsigned char channel)
{
    const double c = channel / 255.0;
    // Turns an 8-bit sRGB channel into linear light: 128 gives c ≈ 0.502, which becomes about
    // 0.216.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

wxColour Towards(const wxColour& from, const wxColour& to, double t)
{
    auto channel = [t](unsigned char a, unsigned char b) {
        // Rounded linear interpolation per channel: from 100 to 255 at t = 0.5 gives 177.5,
        // rounded to 178.
        return static_cast<unsigned char>(std::lround(a + (b - a) * t));
    };
    return wxColour(channel(from.Red(), to.Red()), channel(from.Green(), to.Green()),
                    channel(from.Blue(), to.Blue()));
}

// The first colour on the way from `from` to `to` (in twentieths) that
// reads against `other` with minRatio; `to` itself when none does.
wxColour FirstReadable(const wxColour& from, const wxColour& to, const wxColour& other, double minRatio)
{
    constexpr int kSteps = 20;
    // Tries 5% to 95% of the way; the full 100% step is `to` itself, returned below.
    for (int k = 1; k < kSteps; ++k) {
        const wxColour c = Towards(from, to, static_cast<double>(k) / kSteps);
        if (Ratio(c, other) >= minRatio)
            return c;
    }
    return to;
}

const wxColour kBlack(0, 0, 0);
const wxColour kWhite(255, 255, 255);

} // namespace

double Luminance(const wxColour& c)
{
    return 0.2126 * Linear(c.Red()) + 0.7152 * Linear(c.Green()) + 0.0722 * Linear(c.Blue());
}

double Ratio(const wxColour& a, const wxColour& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour ReadableOn(const wxColour& text, const wxColour& background, double minRatio)
{
    const wxColour opaque(text.Red(), text.Green(), text.Blue());
    if (Ratio(opaque, background) >= minRatio)
        return opaque;
    // Black is chosen when it contrasts at least as well as white, so ties go to black.
    const wxColour& target = Ratio(kBlack, background) >= Ratio(kWhite, background) ? kBlack : kWhite;
    return FirstReadable(opaque, target, background, minRatio);
}

wxColour BackgroundFor(const wxColour& text, const wxColour& background, double minRatio)
{
    const wxColour opaque(background.Red(), background.Green(), background.Blue());
    if (Ratio(text, opaque) >= minRatio)
        return opaque;
    const wxColour& target = Ratio(text, kBlack) >= Ratio(text, kWhite) ? kBlack : kWhite;
    return FirstReadable(opaque, target, text, minRatio);
}

const wxColour& ReadableTextColours::For(const wxColour& text, const wxColour& background)
{
    // GetRGB holds 24 bits of colour, so text and background occupy separate bits of the key;
    // alpha does not enter it, matching ReadableOn.
    const std::uint64_t key = (static_cast<std::uint64_t>(text.GetRGB()) << 24) | background.GetRGB();
    auto it = known_.find(key);
    if (it != known_.end())
        return it->second;
    if (known_.size() > 4096) // colours computed per cell would grow it without end
        known_.clear();
    // The returned reference stays valid until a later call clears the map.
    return known_.emplace(key, ReadableOn(text, background)).first->second;
}

} // namespace contrast
