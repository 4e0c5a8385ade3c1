#pragma once
// The program's icon in the desktop's tray, whichever kind of tray the
// desktop has: a StatusNotifierItem where a StatusNotifierWatcher runs on the
// session bus (KDE Plasma, GNOME with the AppIndicator extension, most
// Wayland desktops), else the toolkit's own tray icon (XEmbed trays), else
// none. Both show the same picture, the tooltip (the item's title) and the
// same menu: restore, a separator, exit.
#include <functional>
#include <memory>

#include <wx/bitmap.h>
#include <wx/string.h>

enum class TrayKind {
    None,
    Toolkit,         ///< wxTaskBarIcon
    StatusNotifier,  ///< StatusNotifierItem over libayatana-appindicator3
};

/// What the user can ask for through the icon.
struct TrayActions {
    /// The menu's restore item, and a double click where the tray has one.
    std::function<void()> restore;
    /// The menu's exit item.
    std::function<void()> exit;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    virtual TrayKind GetKind() const = 0;
    /// The picture size the tray wants, in pixels.
    virtual int GetIconSize() const = 0;
    /// Shows the picture with the tooltip, and the menu in the current
    /// language. False when the picture could not be shown (the icon then
    /// keeps what it had).
    virtual bool SetIcon(const wxBitmap& picture, const wxString& tooltip) = 0;
    /// The desktop shows the icon now, so a hidden window can be found again.
    virtual bool IsIconShown() const = 0;

    /// The menu's labels: "tray.restore" and "tray.exit" of the current language.
    static wxString RestoreLabel();
    static wxString ExitLabel();
};

/// The kind to use: the StatusNotifierItem wherever a watcher listens for
/// one, the toolkit's icon where the toolkit has a tray, else none.
TrayKind ChooseTrayKind(bool statusNotifierWatcher, bool toolkitTray);

/// The kind this desktop offers now.
TrayKind AvailableTrayKind();

/// A tray icon of the given kind (nullptr for None), with nothing shown yet.
std::unique_ptr<TrayIcon> CreateTrayIcon(TrayKind kind, TrayActions actions);

/// A tray icon of the kind this desktop offers, or nullptr where none.
inline std::unique_ptr<TrayIcon> CreateTrayIcon(TrayActions actions)
{
    return CreateTrayIcon(AvailableTrayKind(), std::move(actions));
}
