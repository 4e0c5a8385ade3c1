#pragma once
// Helpers for GUI tests: pump events until a condition holds, read pixels.
#include <wx/colour.h>
#include <wx/image.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

/// Runs the event loop until cond() is true or the timeout passes; returns cond().
bool WaitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

/// Pumps pending events for about the given time (for "nothing must happen" checks).
void Pump(std::chrono::milliseconds duration = std::chrono::milliseconds(100));

/// Paints the window now and copies its client area from the screen.
wxImage GrabClientArea(wxWindow* win);

/// Saves an image under the build tree (tests/screenshots/<name>.png); returns the path.
std::string SaveScreenshot(const wxImage& image, const std::string& name);

/// True when the two colours differ by at most tolerance in every channel.
bool ColourNear(const wxColour& a, const wxColour& b, int tolerance = 2);

} // namespace testsupport
