#pragma once
// The state badge drawn over the logo in the window and tray icons: a filled
// circle with a dark ring in the upper right corner, antialiased with 16
// samples per pixel.
#include <wx/colour.h>
#include <wx/image.h>

/// The overall state the icons show.
enum class IconState : int {
    Unknown = 0,       ///< not computed yet
    NoData = 1,        ///< no result for any service of an enabled target
    AllAvailable = 2,  ///< every known result of an enabled target is available
    SomeFailing = 3,   ///< some known result of an enabled target is not
    Paused = 4,        ///< scanning is paused
};

/// Fill colour of the state's badge; invalid for states without a badge.
wxColour badgeColour(IconState state);
/// The ring around every badge.
wxColour badgeOutlineColour();

/// Where the badge lies on a w x h picture.
struct BadgeGeometry {
    double outerRadius = 0;  ///< R, half the diameter
    double innerRadius = 0;  ///< r, R less the ring
    double cx = 0, cy = 0;   ///< centre
    int firstColumn = 0, lastColumn = -1;  ///< pixel columns visited, inclusive
    int firstRow = 0, lastRow = -1;        ///< pixel rows visited, inclusive
};
BadgeGeometry badgeGeometry(int w, int h);

/// Blends one pixel toward colour with weight t (nothing for t <= 0); a fully
/// transparent pixel counts as that colour already.
void blendPixel(wxImage& image, int x, int y, const wxColour& colour, double t);

/// Draws the badge of state onto image (adding an opaque alpha channel when it
/// has none); states without a badge and invalid images are left alone.
void drawStatusBadge(wxImage& image, IconState state);
