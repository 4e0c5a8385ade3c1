#pragma once
// The fixed colours of the target list and the rules that derive the others:
// the stripes, the uptime bands and the toned-down look while paused.
#include <wx/colour.h>

namespace listcolours {

wxColour available();   ///< a service that answered
wxColour failed();      ///< refused or error
wxColour timeout();     ///< a timeout that does not alarm (also stored timeouts)
wxColour alarming();    ///< a timeout that raised an alarm
wxColour expiring();    ///< available, but its certificate ends soon
wxColour unreachable(); ///< failing while the host it is reached through is down
wxColour headerText();  ///< text of group header rows

/// Background of an uptime cell; the bands test the unrounded value.
wxColour uptime(double percent);

/// Share of the way from a colour toward the button face while paused.
inline constexpr double kPausedToning = 0.62;

/// c moved 62 % toward face, per channel truncated, alpha 255; c unchanged
/// when either colour is invalid.
wxColour toned(const wxColour& c, const wxColour& face);

/// Background of column col of a row whose base colour is base: red and
/// green darkened by 2 per column (wrapping at 256), blue unchanged.
wxColour stripe(const wxColour& base, unsigned col);

} // namespace listcolours
