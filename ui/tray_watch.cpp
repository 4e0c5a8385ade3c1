/*
 * Calls changed when a tray may have come or gone, watched in two ways. A timer polls the toolkit
 * for an XEmbed tray every kPollMs and reports only when its availability flips. When a session
 * bus is configured, a bus name watch also reports each appearance or loss of the
 * StatusNotifierWatcher.
 */
#include "ui/tray_watch.h"

#include <gio/gio.h>

#include <wx/taskbar.h>

#include "ui/session_bus.h"
#include "ui/status_notifier_icon.h"

namespace {

struct WatchCallbacks {
    static void Appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        auto* watch = static_cast<std::function<void(bool)>*>(self);
        (*watch)(true);
    }
    static void Vanished(GDBusConnection*, const gchar*, gpointer self)
    {
        auto* watch = static_cast<std::function<void(bool)>*>(self);
        (*watch)(false);
    }
};

} // namespace

TrayWatch::TrayWatch(std::function<void()> changed) : changed_(std::move(changed))
{
    // The present state is taken first, so the first tick reports only a real change.
    xembed_ = wxTaskBarIcon::IsAvailable();
    poll_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        const bool now = wxTaskBarIcon::IsAvailable();
        if (now == xembed_)
            return;
        xembed_ = now;
        if (changed_)
            changed_();
    });
    poll_.Start(kPollMs);
    if (!SessionBusConfigured())
        return;
    // The first answer only says what is there now; the owner of changed
    // finds nothing to do then.
    using Callback = std::function<void(bool)>;
    auto onChange = std::make_unique<Callback>([this](bool) {
        if (changed_)
            changed_();
    });
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, StatusNotifierIcon::kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                              &WatchCallbacks::Appeared, &WatchCallbacks::Vanished, onChange.release(),
                              [](gpointer data) { std::unique_ptr<Callback>(static_cast<Callback*>(data)); });
}

TrayWatch::~TrayWatch()
{
    poll_.Stop();
    if (watch_ != 0)
        g_bus_unwatch_name(watch_);
}
