#pragma once
// The tray icon as a StatusNotifierItem on the session bus, through
// libayatana-appindicator3: for desktops whose tray hosts no XEmbed icons
// (KDE Plasma, GNOME with the AppIndicator extension, Wayland desktops).
// The item names its pictures by file, so each picture is written once as
// a PNG into a private directory that lives as long as the icon.
#include <set>
#include <string>

#include "ui/tray_icon.h"

// The library's types, kept out of every other file.
typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

class StatusNotifierIcon : public TrayIcon {
public:
    /// Hosts scale the picture to their panel; this leaves room for HiDPI.
    static constexpr int kIconSize = 64;
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    explicit StatusNotifierIcon(TrayActions actions);
    ~StatusNotifierIcon() override;
    StatusNotifierIcon(const StatusNotifierIcon&) = delete;
    StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;

    TrayKind GetKind() const override { return TrayKind::StatusNotifier; }
    int GetIconSize() const override { return kIconSize; }
    bool SetIcon(const wxBitmap& picture, const wxString& tooltip) override;
    /// A picture is set and a watcher is there to pass it to the desktop.
    bool IsIconShown() const override { return watcherPresent_ && pictureSet_; }

    /// The session bus has a StatusNotifierWatcher with a host to show items.
    static bool WatcherPresent();

    /// Where the pictures are written (empty when no directory could be made).
    const std::string& GetIconDirectory() const { return iconDir_; }

private:
    void BuildMenu();
    void Relabel();
    /// The picture as a file in the icon directory; its name (without
    /// extension) depends only on its pixels. Empty on failure.
    std::string WritePicture(const wxBitmap& picture);

    // The library's callbacks, in the .cpp.
    friend struct StatusNotifierCallbacks;

    TrayActions actions_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkWidget* restoreItem_ = nullptr;
    GtkWidget* exitItem_ = nullptr;
    std::string iconDir_;
    std::set<std::string> written_;
    unsigned watch_ = 0;
    bool watcherPresent_ = false;
    bool pictureSet_ = false;
};
