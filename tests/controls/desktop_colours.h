#pragma once
// System colours of a dark desktop, as GTK's Adwaita dark theme hands them
// out, for tests of what themes and controls make of them.
#include "controls/theme.h"

namespace testsupport {

inline SystemColours AdwaitaDarkColours()
{
    SystemColours sys;
    sys.buttonFace = wxColour(51, 51, 51);
    sys.buttonHighlight = wxColour(55, 55, 55);
    sys.buttonShadow = wxColour(27, 27, 27);
    sys.buttonText = wxColour(238, 238, 236);
    sys.grayText = wxColour(145, 145, 144);
    sys.highlight = wxColour(21, 83, 158);
    sys.window = wxColour(45, 45, 45);
    return sys;
}

} // namespace testsupport
