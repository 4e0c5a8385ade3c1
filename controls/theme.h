#pragma once
// Colour themes: fourteen colours each, used by the program's own drawing.
#include <wx/colour.h>

/// Per channel a * (1 - t) + b * t, truncated; alpha 255.
wxColour mix(const wxColour& a, const wxColour& b, double t);

struct SystemColours;

class Theme {
public:
    virtual ~Theme() = default;
    virtual wxColour faceColour() const { return face_; }
    virtual wxColour lightColour() const { return light_; }
    virtual wxColour shadowColour() const { return shadow_; }
    virtual wxColour textColour() const { return text_; }
    virtual wxColour grayTextColour() const { return grayText_; }
    virtual wxColour highlightColour() const { return highlight_; }
    virtual wxColour rowColour() const { return row_; }
    virtual wxColour altRowColour() const { return altRow_; }
    virtual wxColour accentColour() const { return accent_; }
    virtual wxColour hoverColour() const { return hover_; }
    virtual wxColour groupHeaderColour() const { return groupHeader_; }
    virtual wxColour bannerColour() const { return banner_; }
    virtual wxColour bannerTextColour() const { return bannerText_; }
    /// Background of a target list cell whose service answered, but slowly:
    /// apart from the status colours and from the theme's own rows.
    virtual wxColour slowColour() const { return slow_; }

protected:
    Theme() = default;
    /// Sets everything but shadow and hover, which differ per fixed theme.
    void setFixed(const SystemColours& sys, const wxColour& face, const wxColour& light,
                  const wxColour& groupHeader, const wxColour& banner, const wxColour& bannerText);
    wxColour face_, light_, shadow_, text_, grayText_, highlight_, row_, altRow_, accent_, hover_,
        groupHeader_, banner_, bannerText_, slow_;
};

/// The system colours a theme is built from, read once at construction.
/// Tests pass fixed values; the program reads the toolkit's system settings.
struct SystemColours {
    wxColour buttonFace, buttonHighlight, buttonShadow, buttonText, grayText, highlight, window;
    static SystemColours fromToolkit();
};

class SystemTheme : public Theme { public: explicit SystemTheme(const SystemColours& sys); };
class BlueTheme : public Theme { public: explicit BlueTheme(const SystemColours& sys); };
class GreenTheme : public Theme { public: explicit GreenTheme(const SystemColours& sys); };
class LavenderTheme : public Theme { public: explicit LavenderTheme(const SystemColours& sys); };
class AmberTheme : public Theme { public: explicit AmberTheme(const SystemColours& sys); };
