#include "ui/toolkit_tray_icon.h"

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <functional>

#include "ui/command_ids.h"

namespace {

// The toolkit's icon with its menu supplied the way the toolkit asks for it.
class MenuTaskBarIcon : public wxTaskBarIcon {
public:
    explicit MenuTaskBarIcon(std::function<wxMenu*()> makeMenu) : makeMenu_(std::move(makeMenu)) {}

protected:
    wxMenu* CreatePopupMenu() override { return makeMenu_(); }

private:
    std::function<wxMenu*()> makeMenu_;
};

} // namespace

ToolkitTrayIcon::ToolkitTrayIcon(TrayActions actions)
    : actions_(std::move(actions)), icon_(std::make_unique<MenuTaskBarIcon>([this] { return MakeMenu(); }))
{
    icon_->Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
        if (actions_.restore)
            actions_.restore();
    });
}

ToolkitTrayIcon::~ToolkitTrayIcon()
{
    icon_->RemoveIcon();
}

bool ToolkitTrayIcon::SetIcon(const wxBitmap& picture, const wxString& tooltip)
{
    if (!picture.IsOk())
        return false;
    wxIcon icon;
    icon.CopyFromBitmap(picture);
    return icon_->SetIcon(icon, tooltip);
}

bool ToolkitTrayIcon::IsIconShown() const
{
    return icon_->IsIconInstalled() && wxTaskBarIcon::IsAvailable();
}

wxMenu* ToolkitTrayIcon::MakeMenu()
{
    // Built anew each time, so it speaks the language chosen meanwhile. The
    // toolkit owns and deletes it once it has been shown.
    auto menu = std::make_unique<wxMenu>();
    menu->Append(cmd::TrayRestore, RestoreLabel());
    menu->AppendSeparator();
    menu->Append(cmd::TrayExit, ExitLabel());
    menu->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (actions_.restore)
            actions_.restore();
    }, cmd::TrayRestore);
    menu->Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (actions_.exit)
            actions_.exit();
    }, cmd::TrayExit);
    return menu.release();
}
