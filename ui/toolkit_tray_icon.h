#pragma once
// The tray icon through the toolkit's wxTaskBarIcon (XEmbed trays on X11).
#include <memory>

#include "ui/tray_icon.h"

class wxMenu;
class wxTaskBarIcon;

class ToolkitTrayIcon : public TrayIcon {
public:
    static constexpr int kIconSize = 16;

    explicit ToolkitTrayIcon(TrayActions actions);
    ~ToolkitTrayIcon() override;
    ToolkitTrayIcon(const ToolkitTrayIcon&) = delete;
    ToolkitTrayIcon& operator=(const ToolkitTrayIcon&) = delete;

    TrayKind GetKind() const override { return TrayKind::Toolkit; }
    int GetIconSize() const override { return kIconSize; }
    bool SetIcon(const wxBitmap& picture, const wxString& tooltip) override;
    bool IsIconShown() const override;

    /// The toolkit's icon (for notifications that want to come from it).
    wxTaskBarIcon* GetTaskBarIcon() const { return icon_.get(); }

private:
    /// The menu for the toolkit to show and delete: the toolkit asks for it
    /// on every port's own menu gesture (GTK sends no right-button-up event).
    wxMenu* MakeMenu();

    TrayActions actions_;
    std::unique_ptr<wxTaskBarIcon> icon_;
};
