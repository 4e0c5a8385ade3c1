#pragma once
// A real tray for GUI tests, started by the test on the test's display and
// session bus: Debian's xfce4-panel with only its status tray (which hosts
// StatusNotifierItems and XEmbed icons), or trayer (XEmbed only). Stopped
// again when the object goes. Reads the screen where the tray draws.
#include <sys/types.h>

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

class DesktopTray {
public:
    enum class Kind { XfcePanel, Trayer };

    /// Whether the program is installed at all.
    static bool Installed(Kind kind);

    explicit DesktopTray(Kind kind);
    ~DesktopTray();
    DesktopTray(const DesktopTray&) = delete;
    DesktopTray& operator=(const DesktopTray&) = delete;

    /// The tray is up: the panel's StatusNotifierWatcher has a host, or the
    /// XEmbed tray selection has an owner.
    bool ok() const { return ok_; }
    /// Why not, when not.
    const std::string& problem() const { return problem_; }

    /// Items registered with the panel's StatusNotifierWatcher (xfce4-panel).
    std::vector<std::string> RegisteredItems() const;
    /// Where the tray draws, in screen coordinates (empty when unknown).
    wxRect Area() const;
    /// The tray's pixels now.
    wxImage Grab() const;

    /// The first pixel of image within tolerance of colour, if any.
    static std::optional<wxPoint> Find(const wxImage& image, const wxColour& colour, int tolerance = 24);

private:
    Kind kind_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string problem_;
    TempDir home_;
};

} // namespace testsupport
