/*
 * Builds the colour themes from system colours. The system theme derives its rows, hover, group
 * header and banner by blending system colours with mix. Each fixed theme takes fixed pastel
 * colours through setFixed and then sets its own shadow and hover. Several colours are mixes of
 * colours assigned earlier, so the order of assignments inside each constructor matters.
 */
#include "controls/theme.h"

#include <wx/settings.h>

#include "controls/colour_contrast.h"

wxColour mix(const wxColour& a, const wxColour& b, double t)
{
    const auto channel = [t](unsigned char x, unsigned char y) {
        // The result is truncated toward zero: mixing 0 and 255 at t = 0.22 gives 56.1, which
        // becomes 56.
        return static_cast<unsigned char>(x * (1.0 - t) + y * t);
    };
    return wxColour(channel(a.Red(), b.Red()), channel(a.Green(), b.Green()),
                    channel(a.Blue(), b.Blue()), wxALPHA_OPAQUE);
}

namespace {

// Used when the system text fails the contrast check against a fixed theme's face or light colour.
const wxColour kFixedThemeText(0, 0, 0);

// The toolkit may hand out system colours with partial alpha; themes are opaque.
wxColour systemColour(wxSystemColour index)
{
    const wxColour c = wxSystemSettings::GetColour(index);
    return wxColour(c.Red(), c.Green(), c.Blue(), wxALPHA_OPAQUE);
}

} // namespace

SystemColours SystemColours::fromToolkit()
{
    SystemColours sys;
    sys.buttonFace = systemColour(wxSYS_COLOUR_BTNFACE);
    sys.buttonHighlight = systemColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    sys.buttonShadow = systemColour(wxSYS_COLOUR_BTNSHADOW);
    sys.buttonText = systemColour(wxSYS_COLOUR_BTNTEXT);
    sys.grayText = systemColour(wxSYS_COLOUR_GRAYTEXT);
    sys.highlight = systemColour(wxSYS_COLOUR_HIGHLIGHT);
    sys.window = systemColour(wxSYS_COLOUR_WINDOW);
    return sys;
}

SystemTheme::SystemTheme(const SystemColours& sys)
{
    face_ = sys.buttonFace;
    light_ = sys.buttonHighlight;
    shadow_ = sys.buttonShadow;
    text_ = sys.buttonText;
    grayText_ = sys.grayText;
    highlight_ = sys.highlight;
    // The row colour lies 70% of the way from shadow to face; alternate rows lie 30% of the way
    // from window to face.
    row_ = mix(shadow_, face_, 0.7);
    altRow_ = mix(sys.window, face_, 0.3);
    accent_ = highlight_;
    // This reads altRow_, so it has to come after that assignment; groupHeader_ on the next line
    // likewise needs row_ and shadow_.
    hover_ = mix(highlight_, altRow_, 0.15);
    groupHeader_ = mix(row_, shadow_, 0.45);
    banner_ = mix(face_, highlight_, 0.22);
    bannerText_ = text_;
}

// The four fixed themes share their text and highlight colours with the
// system, except that their light faces keep a dark text: a dark desktop's
// near-white text would vanish on them.
void Theme::setFixed(const SystemColours& sys, const wxColour& face, const wxColour& light,
                     const wxColour& groupHeader, const wxColour& banner,
                     const wxColour& bannerText)
{
    face_ = face;
    light_ = light;
    // Both colours are checked because rows alternate between the face and light colours.
    const bool systemTextReads = contrast::Ratio(sys.buttonText, face) >= contrast::kReadable &&
                                 contrast::Ratio(sys.buttonText, light) >= contrast::kReadable;
    text_ = systemTextReads ? sys.buttonText : kFixedThemeText;
    grayText_ = sys.grayText;
    highlight_ = sys.highlight;
    row_ = face;
    altRow_ = light;
    accent_ = highlight_;
    groupHeader_ = groupHeader;
    banner_ = banner;
    bannerText_ = bannerText;
}

BlueTheme::BlueTheme(const SystemColours& sys)
{
    setFixed(sys, wxColour(193, 216, 248), wxColour(225, 236, 247), wxColour(165, 196, 238),
             wxColour(168, 200, 240), wxColour(30, 58, 95));
    // setFixed leaves shadow_ and hover_ to each fixed theme; hover_ here reuses the highlight
    // that setFixed has just copied.
    shadow_ = sys.highlight;
    hover_ = highlight_;
}

GreenTheme::GreenTheme(const SystemColours& sys)
{
    setFixed(sys, wxColour(185, 217, 213), wxColour(225, 247, 236), wxColour(155, 198, 192),
             wxColour(166, 210, 200), wxColour(27, 74, 64));
    shadow_ = wxColour(153, 194, 176);
    // This reads accent_ and altRow_ from setFixed, so it has to come after that call.
    hover_ = mix(accent_, altRow_, 0.15);
}

LavenderTheme::LavenderTheme(const SystemColours& sys)
{
    setFixed(sys, wxColour(204, 208, 246), wxColour(231, 234, 252), wxColour(176, 186, 236),
             wxColour(191, 196, 238), wxColour(46, 50, 112));
    shadow_ = wxColour(150, 156, 214);
    hover_ = mix(accent_, altRow_, 0.15);
}

AmberTheme::AmberTheme(const SystemColours& sys)
{
    setFixed(sys, wxColour(241, 208, 158), wxColour(250, 233, 205), wxColour(229, 181, 117),
             wxColour(245, 208, 138), wxColour(110, 80, 0));
    shadow_ = wxColour(217, 160, 90);
    hover_ = wxColour(255, 224, 163);
}
