#pragma once
// Text colours that stay readable on a given background: theme text colours
// follow the desktop (light on a dark desktop), while many backgrounds are
// fixed pastels, so the pair has to be checked rather than assumed.
#include <wx/colour.h>

/// Contrast ratio of two opaque colours, 1 to 21 (relative luminance as in WCAG 2).
double ContrastRatio(const wxColour& a, const wxColour& b);

/// The preferred colour when it reaches a contrast of 4.5 on the background,
/// otherwise black or white, whichever contrasts more.
wxColour ReadableTextColour(const wxColour& background, const wxColour& preferred);
