/*
 * Rates colour pairs by WCAG 2 contrast and uses that ratio to keep a preferred text colour or to
 * fall back to black or white.
 */
#include "controls/readable_colour.h"

#include <algorithm>
#include <cmath>

#include <wx/gdicmn.h>

namespace {

constexpr double kMinimumContrast = 4.5;

double Linear(unsigned char channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const wxColour& c)
{
    return 0.2126 * Linear(c.Red()) + 0.7152 * Linear(c.Green()) + 0.0722 * Linear(c.Blue());
}

} // namespace

double ContrastRatio(const wxColour& a, const wxColour& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1; the
    // order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour ReadableTextColour(const wxColour& background, const wxColour& preferred)
{
    if (preferred.IsOk() && ContrastRatio(background, preferred) >= kMinimumContrast)
        return preferred;
    // An invalid preferred colour also ends up here, and a tie picks black.
    return ContrastRatio(background, *wxBLACK) >= ContrastRatio(background, *wxWHITE) ? *wxBLACK : *wxWHITE;
}
