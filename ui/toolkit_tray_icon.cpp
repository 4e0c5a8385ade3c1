#include "ui/toolkit_tray_icon.h"

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "ui/command_ids.h"

ToolkitTrayIcon::ToolkitTrayIcon(TrayActions actions)
    : actions_(std::move(actions)), icon_(std::make_unique<wxTaskBarIcon>())
{
    icon_->Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
        if (actions_.restore)
            actions_.restore();
    });
    icon_->Bind(wxEVT_TASKBAR_RIGHT_UP, [this](wxTaskBarIconEvent&) { ShowMenu(); });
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

void ToolkitTrayIcon::ShowMenu()
{
    // Built anew each time, so it speaks the language chosen meanwhile.
    wxMenu menu;
    menu.Append(cmd::TrayRestore, RestoreLabel());
    menu.AppendSeparator();
    menu.Append(cmd::TrayExit, ExitLabel());
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (actions_.restore)
            actions_.restore();
    }, cmd::TrayRestore);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        if (actions_.exit)
            actions_.exit();
    }, cmd::TrayExit);
    icon_->PopupMenu(&menu);
}
