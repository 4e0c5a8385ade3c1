/*
 * Stands in for a StatusNotifierWatcher on the session bus and lets a test inspect the items that
 * register with it. As in the notification server, State serves a private connection on its own
 * thread; it records RegisterStatusNotifierItem calls into items under mutex and answers property
 * reads. The constructor blocks until it has tried to own the watcher name. ItemProperty, ItemMenu
 * and ClickMenu go the other way: they call a registered item over the shared session connection
 * through CallAndWait, which keeps the GUI loop running while it waits.
 */
#include "tests/support/gui_status_notifier_watcher.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/gui_support.h"

namespace testsupport {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// ProtocolVersion and IsStatusNotifierHostRegistered get fixed answers in OnGet; only the items
// list reflects state.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

} // namespace

struct StatusNotifierWatcher::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool owned = false;
    // One entry per registration call, in order; an item that registers twice appears twice.
    std::vector<NotifierItemAddress> items;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;

    void Run();

    static void OnCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* state = static_cast<State*>(self);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // An item names itself by path (its sender is the bus name) or by bus name.
            NotifierItemAddress item{sender, service};
            // For sender :1.7, a call with /Item gives bus :1.7 and path /Item. A call with
            // org.example.App gives bus org.example.App and path /StatusNotifierItem.
            if (service[0] != '/') {
                item.busName = service;
                item.path = "/StatusNotifierItem";
            }
            {
                std::lock_guard lock(state->mutex);
                state->items.push_back(item);
            }
            // Announced, and listed in the property, as the bus name directly followed by the
            // path, such as :1.7/Item.
            const std::string announced = item.busName + item.path;
            g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName,
                                          "StatusNotifierItemRegistered", g_variant_new("(s)", announced.c_str()),
                                          nullptr);
        }
        // Every call gets an empty reply, including RegisterStatusNotifierHost, which is accepted
        // but not recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                           GError**, gpointer self)
    {
        auto* state = static_cast<State*>(self);
        // The host is reported as registered whether or not one has registered.
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(TRUE);
        if (g_strcmp0(property, "ProtocolVersion") == 0)
            return g_variant_new_int32(0);
        // Anything else is RegisteredStatusNotifierItems, built from items under the lock.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        std::lock_guard lock(state->mutex);
        for (const auto& item : state->items)
            g_variant_builder_add(&builder, "s", (item.busName + item.path).c_str());
        return g_variant_builder_end(&builder);
    }
};

void StatusNotifierWatcher::State::Run()
{
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    g_clear_error(&error);
    guint registration = 0;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (connection != nullptr && node != nullptr) {
        // OnGet serves property reads; writes have no handler.
        static const GDBusInterfaceVTable vtable = {&State::OnCall, &State::OnGet, nullptr, {}};
        registration = g_dbus_connection_register_object(connection, kWatcherPath, node->interfaces[0], &vtable,
                                                         this, nullptr, nullptr);
        // Asked directly of the bus, so the answer is known before the test goes on.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kWatcherName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            std::lock_guard lock(mutex);
            owned = result == 1;  // primary owner
            g_variant_unref(reply);
        }
    }
    {
        std::lock_guard lock(mutex);
        started = true;
    }
    changed.notify_all();
    if (owned)
        g_main_loop_run(loop);
    if (registration != 0)
        g_dbus_connection_unregister_object(connection, registration);
    if (node != nullptr)
        g_dbus_node_info_unref(node);
    if (connection != nullptr) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
    }
    g_main_context_pop_thread_default(context);
}

StatusNotifierWatcher::StatusNotifierWatcher() : state_(std::make_shared<State>())
{
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->started; });
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    // A quit queued as in the notification server, which still reaches a loop entered after this
    // point.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    // The loop may not be running at all when the name was not had.
    g_main_loop_quit(state_->loop);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

bool StatusNotifierWatcher::ok() const
{
    std::lock_guard lock(state_->mutex);
    return state_->owned;
}

std::vector<NotifierItemAddress> StatusNotifierWatcher::Items() const
{
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

namespace {

// One call on the session bus; the GUI loop runs until the answer is in, so
// an item served by this very process can answer.
GVariant* CallAndWait(const std::string& bus, const std::string& path, const char* interface, const char* method,
                      GVariant* parameters)
{
    GError* error = nullptr;
    // The process's shared session connection, unlike the watcher's private one. Its reply
    // callback is dispatched in the calling thread's default context, which the waits below keep
    // running.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (connection == nullptr) {
        // g_dbus_connection_call would have consumed a floating parameters value; sinking and
        // unreffing releases it here in the same way.
        if (parameters != nullptr)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    struct Answer {
        bool done = false;
        GVariant* value = nullptr;
    } answer;
    // The 3000 ms D-Bus timeout is below the 5 s wait, so a silent peer normally yields an error
    // callback within the first wait, with value left null.
    g_dbus_connection_call(
        connection, bus.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            a->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            a->done = true;
        },
        &answer);
    WaitFor([&] { return answer.done; }, std::chrono::seconds(5));
    g_object_unref(connection);
    // Not answered in time: the callback may still come and must find its
    // Answer alive; a few more seconds of waiting settle that.
    if (!answer.done)
        WaitFor([&] { return answer.done; }, std::chrono::seconds(5));
    // The caller owns the returned reply; null means no connection, an error, or no answer in
    // time.
    return answer.value;
}

} // namespace

std::optional<std::string> StatusNotifierWatcher::ItemProperty(const NotifierItemAddress& item,
                                                               const std::string& name) const
{
    // Properties.Get wraps the value in a variant; only string and object-path values are
    // returned, any other type gives nullopt.
    GVariant* reply = CallAndWait(item.busName, item.path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (reply == nullptr)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

std::vector<NotifierMenuEntry> StatusNotifierWatcher::ItemMenu(const NotifierItemAddress& item) const
{
    std::vector<NotifierMenuEntry> entries;
    const auto menuPath = ItemProperty(item, "Menu");
    if (!menuPath)
        return entries;
    const gchar* const allProperties[] = {nullptr};
    // GetLayout from root id 0 with depth 1 and an empty property list returns the root and its
    // direct children with all their properties; deeper submenus are not fetched.
    GVariant* reply = CallAndWait(item.busName, *menuPath, "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii^as)", 0, 1, allProperties));
    if (reply == nullptr)
        return entries;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    // Child 2 of the (ia{sv}av) layout is the av of children, each a variant boxing its own
    // (ia{sv}av).
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        NotifierMenuEntry entry;
        gint32 id = 0;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        properties = g_variant_get_child_value(child, 1);
        entry.id = id;
        const gchar* text = nullptr;
        // A missing type reads as standard, a missing label leaves label unset, and a missing
        // visible counts as visible. A child 3 with only label Quit gives id 3, type standard,
        // label Quit; one with visible false is left out.
        entry.type = g_variant_lookup(properties, "type", "&s", &text) ? text : "standard";
        if (g_variant_lookup(properties, "label", "&s", &text))
            entry.label = text;
        gboolean visible = TRUE;
        g_variant_lookup(properties, "visible", "b", &visible);
        if (visible)
            entries.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

bool StatusNotifierWatcher::ClickMenu(const NotifierItemAddress& item, int id) const
{
    const auto menuPath = ItemProperty(item, "Menu");
    if (!menuPath)
        return false;
    // Sends a clicked event with an int32 0 payload and timestamp 0; the outer variant takes over
    // the inner one's floating reference.
    GVariant* reply = CallAndWait(item.busName, *menuPath, "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply == nullptr)
        return false;
    // true only means a reply arrived, not that the item acted on the click.
    g_variant_unref(reply);
    return true;
}

} // namespace testsupport
