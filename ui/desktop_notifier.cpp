/*
 * Shows desktop notifications through the freedesktop notification service on the session D-Bus,
 * one live notification per kind string. All state sits in a shared State that call replies and
 * signal handlers reach through weak pointers, so a callback arriving after the notifier is gone
 * does nothing. Notify answers with the server's id asynchronously. While that answer is out, a
 * newer show or a withdraw for the same kind is queued and replayed in onId, so the next Notify
 * replaces the notification by id instead of stacking a second one. A click on the default or show
 * action passes the notification's host to showHost.
 */
#include "ui/desktop_notifier.h"

#include <gio/gio.h>

#include <optional>
#include <vector>

#include "core/logger.h"
#include "core/translations.h"
#include "ui/session_bus.h"

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Tellurivane";
constexpr const char* kDesktopEntry = "tellurivane";
constexpr int kCallTimeoutMs = 5000;
// "default" is what a click on the notification (or dunstctl action) sends;
// "show" is the button of servers that draw actions as buttons.
constexpr const char* kDefaultAction = "default";
constexpr const char* kShowAction = "show";

} // namespace

struct DesktopNotifier::State : std::enable_shared_from_this<DesktopNotifier::State> {
    // One record per kind: the server's id (0 until a reply brings one), what waits for that
    // reply, and the notification last shown or queued.
    struct Live {
        std::uint32_t id = 0;
        /// A Notify call is out: what comes meanwhile waits for its id, so
        /// that it replaces instead of stacking.
        bool awaitingId = false;
        // Holds at most one pending show; a newer one overwrites it.
        std::optional<DesktopNotification> queued;
        // Set by withdraw while a Notify is out; onId closes the notification once its id is
        // known.
        bool withdrawQueued = false;
        // What current() reports and where actions read the host from.
        std::optional<DesktopNotification> shown;
    };

    std::function<void(const std::string&)> showHost;
    std::string service;
    GDBusConnection* bus = nullptr;
    guint signalActions = 0;
    guint signalClosed = 0;
    // An entry lives from the first show until close or a NotificationClosed signal for its id.
    std::map<std::string, Live> live;
    // Counts Notify calls issued, whether or not they were answered.
    int sent = 0;

    void send(const std::string& kind, const DesktopNotification& n);
    void close(const std::string& kind);
    void onId(const std::string& kind, std::uint32_t id);
    Live* byId(std::uint32_t id, std::string* kind = nullptr);
};

namespace {

// What a call's answer needs to find its notifier, which may be gone by then.
struct CallContext {
    std::weak_ptr<DesktopNotifier::State> state;
    std::string kind;
};

// Takes back ownership of the CallContext handed to g_dbus_connection_call. A failed call reports
// id 0, which onId treats as no id: the entry keeps any earlier id, and its queue still drains.
void NotifyDone(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    std::uint32_t id = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
    } else {
        gLogger.log(LogLevel::Warn, "The desktop's notification service did not take a notification: %s",
                    error != nullptr ? error->message : "no answer");
        g_clear_error(&error);
    }
    // When the notifier is gone, the lock yields null and the reply is dropped.
    if (const auto state = context->state.lock())
        state->onId(context->kind, id);
}

void ActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   gpointer data)
{
    // data is the heap weak_ptr made when subscribing; FreeWeakState deletes it.
    const auto state = static_cast<std::weak_ptr<DesktopNotifier::State>*>(data)->lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto* live = state->byId(id);
    // Unknown ids and notifications without a host are ignored.
    if (live == nullptr || !live->shown || live->shown->host.empty())
        return;
    if (g_strcmp0(action, kDefaultAction) != 0 && g_strcmp0(action, kShowAction) != 0)
        return;
    if (state->showHost)
        state->showHost(live->shown->host);
}

void NotificationClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data)
{
    const auto state = static_cast<std::weak_ptr<DesktopNotifier::State>*>(data)->lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
        return;
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::string kind;
    // An entry still waiting for a Notify reply is kept, since that reply will bring it up to
    // date.
    if (auto* live = state->byId(id, &kind); live != nullptr && !live->awaitingId)
        state->live.erase(kind);
}

void FreeWeakState(gpointer data)
{
    // Deletes the heap weak_ptr when GLib removes the subscription.
    std::unique_ptr<std::weak_ptr<DesktopNotifier::State>>(static_cast<std::weak_ptr<DesktopNotifier::State>*>(data));
}

} // namespace

DesktopNotifier::State::Live* DesktopNotifier::State::byId(std::uint32_t id, std::string* kind)
{
    // Id 0 marks an entry with no server id yet, so it must never match.
    if (id == 0)
        return nullptr;
    for (auto& [name, entry] : live)
        if (entry.id == id) {
            if (kind != nullptr)
                *kind = name;
            return &entry;
        }
    return nullptr;
}

void DesktopNotifier::State::send(const std::string& kind, const DesktopNotification& n)
{
    // operator[] creates the entry for a new kind. shown is set even without a bus, so current()
    // still reports it.
    Live& entry = live[kind];
    entry.shown = n;
    if (bus == nullptr)
        return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go as key/label pairs. Both keys share one label, and none are offered without a
    // host to show.
    if (!n.host.empty()) {
        const std::string label = tr("notification.show").utf8_string();
        for (const char* key : {kDefaultAction, kShowAction}) {
            g_variant_builder_add(&actions, "s", key);
            g_variant_builder_add(&actions, "s", label.c_str());
        }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(static_cast<guchar>(n.urgency)));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
    const std::string title = n.title.utf8_string();
    const std::string body = n.body.utf8_string();
    const char* icon = n.urgency == NotificationUrgency::Critical ? "network-error" : "network-idle";
    // Set before the call, so that a show or withdraw arriving before the reply is queued rather
    // than sent.
    entry.awaitingId = true;
    ++sent;
    // entry.id goes as the id to replace: 0 asks for a new notification, and a known id updates
    // that notification in place.
    g_dbus_connection_call(bus, service.c_str(), kPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", kAppName, entry.id, icon, title.c_str(), body.c_str(),
                                         &actions, &hints, n.timeoutMs),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &NotifyDone,
                           std::make_unique<CallContext>(CallContext{weak_from_this(), kind}).release());
}

// Replays at most one queued step. A queued withdraw wins and closes. Otherwise a queued show is
// sent with the id just learned, which sets awaitingId again.
void DesktopNotifier::State::onId(const std::string& kind, std::uint32_t id)
{
    const auto it = live.find(kind);
    if (it == live.end())
        return;
    Live& entry = it->second;
    entry.awaitingId = false;
    if (id != 0)
        entry.id = id;
    if (entry.withdrawQueued) {
        entry.withdrawQueued = false;
        close(kind);
        return;
    }
    if (entry.queued) {
        // Copied out because send takes a reference and the queued value is reset first.
        const DesktopNotification next = *entry.queued;
        entry.queued.reset();
        send(kind, next);
    }
}

void DesktopNotifier::State::close(const std::string& kind)
{
    const auto it = live.find(kind);
    if (it == live.end())
        return;
    // Without an id there is nothing to close on the server, but the entry is still dropped. The
    // reply is not awaited.
    if (bus != nullptr && it->second.id != 0)
        g_dbus_connection_call(bus, service.c_str(), kPath, kInterface, "CloseNotification",
                               g_variant_new("(u)", it->second.id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               nullptr, nullptr, nullptr);
    live.erase(it);
}

DesktopNotifier::DesktopNotifier(std::function<void(const std::string& host)> showHost, std::string service)
    : state_(std::make_shared<State>())
{
    state_->showHost = std::move(showHost);
    state_->service = std::move(service);
    // Without a session bus, bus stays null: show still records notifications but sends nothing,
    // and the destructor returns at once.
    if (!SessionBusConfigured()) {
        gLogger.log(LogLevel::Warn, "No session bus: desktop notifications are not shown");
        return;
    }
    GError* error = nullptr;
    state_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (state_->bus == nullptr) {
        gLogger.log(LogLevel::Warn, "No session bus for desktop notifications: %s",
                    error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    // Each subscription gets its own heap weak_ptr, freed by FreeWeakState. Signals are filtered
    // by service name, interface, member and path.
    const auto subscribe = [this](const char* member, GDBusSignalCallback callback) {
        return g_dbus_connection_signal_subscribe(state_->bus, state_->service.c_str(), kInterface, member, kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, callback,
                                                  std::make_unique<std::weak_ptr<State>>(state_).release(),
                                                  &FreeWeakState);
    };
    state_->signalActions = subscribe("ActionInvoked", &ActionInvoked);
    state_->signalClosed = subscribe("NotificationClosed", &NotificationClosed);
}

DesktopNotifier::~DesktopNotifier()
{
    if (state_->bus == nullptr)
        return;
    // Kinds are copied first because close erases from live.
    std::vector<std::string> kinds;
    for (const auto& [kind, entry] : state_->live)
        kinds.push_back(kind);
    for (const std::string& kind : kinds)
        state_->close(kind);
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->signalActions);
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->signalClosed);
    // The closing calls leave before the program may end.
    g_dbus_connection_flush_sync(state_->bus, nullptr, nullptr);
    g_object_unref(state_->bus);
    state_->bus = nullptr;
}

void DesktopNotifier::show(const std::string& kind, const DesktopNotification& notification)
{
    State::Live& entry = state_->live[kind];
    // While a Notify is out, the newest notification replaces any queued one and cancels a queued
    // withdraw.
    if (entry.awaitingId) {
        entry.withdrawQueued = false;
        entry.queued = notification;
        entry.shown = notification;
        return;
    }
    state_->send(kind, notification);
}

void DesktopNotifier::withdraw(const std::string& kind)
{
    const auto it = state_->live.find(kind);
    if (it == state_->live.end())
        return;
    // The id to close is not known yet, so the withdraw waits for onId. shown is cleared now so
    // that current() reports nothing.
    if (it->second.awaitingId) {
        it->second.queued.reset();
        it->second.withdrawQueued = true;
        it->second.shown.reset();
        return;
    }
    state_->close(kind);
}

const DesktopNotification* DesktopNotifier::current(const std::string& kind) const
{
    const auto it = state_->live.find(kind);
    return it != state_->live.end() && it->second.shown ? &*it->second.shown : nullptr;
}

// 0 for an unknown kind or while no reply has brought an id.
std::uint32_t DesktopNotifier::serverId(const std::string& kind) const
{
    const auto it = state_->live.find(kind);
    return it != state_->live.end() ? it->second.id : 0;
}

int DesktopNotifier::sent() const
{
    return state_->sent;
}
