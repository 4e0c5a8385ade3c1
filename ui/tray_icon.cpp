/*
 * Picks the kind of tray icon the desktop supports, builds it, and supplies the menu labels that
 * both kinds share from the current language.
 */
#include "ui/tray_icon.h"

#include <wx/taskbar.h>

#include "core/translations.h"
#include "ui/status_notifier_icon.h"
#include "ui/toolkit_tray_icon.h"

wxString TrayIcon::RestoreLabel()
{
    return tr("tray.restore");
}

wxString TrayIcon::ExitLabel()
{
    return tr("tray.exit");
}

TrayKind ChooseTrayKind(bool statusNotifierWatcher, bool toolkitTray)
{
    // The watcher wins over the toolkit tray: (true, true) gives StatusNotifier, (false, true)
    // gives Toolkit, and (false, false) gives None.
    if (statusNotifierWatcher)
        return TrayKind::StatusNotifier;
    return toolkitTray ? TrayKind::Toolkit : TrayKind::None;
}

TrayKind AvailableTrayKind()
{
    return ChooseTrayKind(StatusNotifierIcon::WatcherPresent(), wxTaskBarIcon::IsAvailable());
}

std::unique_ptr<TrayIcon> CreateTrayIcon(TrayKind kind, TrayActions actions)
{
    switch (kind) {
    case TrayKind::StatusNotifier:
        return std::make_unique<StatusNotifierIcon>(std::move(actions));
    case TrayKind::Toolkit:
        return std::make_unique<ToolkitTrayIcon>(std::move(actions));
    case TrayKind::None:
        break;
    }
    return nullptr;
}
