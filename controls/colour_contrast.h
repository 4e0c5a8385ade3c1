#pragma once
// Contrast between a text colour and what it is drawn on, after the WCAG
// definition (relative luminance, ratios 1 to 21), and the smallest change
// that makes a text readable. Fixed pastel cell colours meet texts in the
// desktop's colours, which on a dark desktop are near white: the painters
// pass every such pair through here.
#include <wx/colour.h>

#include <cstdint>
#include <unordered_map>

namespace contrast {

/// The ratio normal text needs to be read comfortably.
constexpr double kReadable = 4.5;

/// Relative luminance, 0 for black to 1 for white.
double Luminance(const wxColour& c);

/// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double Ratio(const wxColour& a, const wxColour& b);

/// The text colour itself when it reads on the background with at least
/// minRatio; otherwise the text moved toward black (on a light background) or
/// white (on a dark one) just far enough, so a grey text stays grey-ish.
wxColour ReadableOn(const wxColour& text, const wxColour& background, double minRatio = kReadable);

/// The background itself when text reads on it with at least minRatio;
/// otherwise the background moved away from the text (darker under light
/// text, lighter under dark text) just far enough. For fills that carry no
/// meaning of their own, such as the selection.
wxColour BackgroundFor(const wxColour& text, const wxColour& background, double minRatio = kReadable);

/// ReadableOn with the answers remembered: a paint asks for the same few
/// pairs of colours hundreds of times.
class ReadableTextColours {
public:
    const wxColour& For(const wxColour& text, const wxColour& background);

private:
    std::unordered_map<std::uint64_t, wxColour> known_;
};

} // namespace contrast
