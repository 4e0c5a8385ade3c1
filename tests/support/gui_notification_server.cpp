/*
 * Runs a minimal org.freedesktop.Notifications service on a private session-bus connection served
 * by a thread of its own. The constructor starts the thread and blocks until Run has tried to
 * register the object and claim kBusName. The D-Bus handlers then run on that thread and record
 * calls into State under its mutex, and the public getters copy the vectors out under the same
 * lock. ok() reports whether the name was obtained; only then does the thread's main loop run.
 * InvokeAction and the destructor reach the thread by queueing work on its GMainContext.
 */
#include "tests/support/gui_notification_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {
namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Only the methods declared here are dispatched to OnCall, and their argument types fix the format
// strings used there.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

} // namespace

// Shared between the public object and the server thread; the flags and vectors are read and
// written only under mutex.
struct NotificationServer::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool owned = false;
    std::uint32_t nextId = 1;
    std::vector<ReceivedNotification> received;
    std::vector<std::uint32_t> closed;
    // Ids that were answered to Notify and have not been closed since; a replacing Notify keeps
    // its id in place here.
    std::vector<std::uint32_t> onScreen;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;

    void Run();

    static void OnCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* state = static_cast<State*>(self);
        if (g_strcmp0(method, "Notify") == 0) {
            ReceivedNotification n;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            // The &s strings borrow from parameters and are copied into n before the handler
            // returns; actions and hints are owned references, released below.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &n.replacesId, &icon, &summary, &body, &actions,
                          &hints, &timeout);
            n.summary = summary;
            n.body = body;
            n.timeout = timeout;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                n.actions.emplace_back(action);
            g_variant_iter_free(actions);
            guchar urgency = 0;
            if (g_variant_lookup(hints, "urgency", "y", &urgency))
                n.urgency = urgency;
            g_variant_unref(hints);
            {
                std::lock_guard lock(state->mutex);
                const bool replaces = n.replacesId != 0 &&
                                      std::find(state->onScreen.begin(), state->onScreen.end(), n.replacesId) !=
                                          state->onScreen.end();
                // With nextId 1: Notify replacing 0 gets id 1 and onScreen becomes [1]. Notify
                // replacing 1 answers 1 again and leaves onScreen alone. After CloseNotification
                // 1, a Notify replacing 1 gets the new id 2.
                n.id = replaces ? n.replacesId : state->nextId++;
                if (!replaces)
                    state->onScreen.push_back(n.id);
                state->received.push_back(n);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
            return;
        }
        if (g_strcmp0(method, "CloseNotification") == 0) {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            bool was = false;
            {
                std::lock_guard lock(state->mutex);
                const auto it = std::find(state->onScreen.begin(), state->onScreen.end(), id);
                was = it != state->onScreen.end();
                if (was)
                    state->onScreen.erase(it);
                // Every CloseNotification is recorded in closed, even one for an id not on screen;
                // NotificationClosed is emitted only for an id that was on screen.
                state->closed.push_back(id);
            }
            if (was)
                g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "NotificationClosed",
                                              g_variant_new("(uu)", id, 3u), nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* caps[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
            return;
        }
        // Anything reaching here is GetServerInformation, the only other declared method.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "tellurivane", "1", "1.2"));
    }
};

void NotificationServer::State::Run()
{
    // Pushing the context first makes the connection created below dispatch its calls on this
    // thread's loop.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
        // A connection of its own rather than the shared bus singleton, so it can be closed at the
        // end without touching other users of the session bus in this process.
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
        static const GDBusInterfaceVTable vtable = {&State::OnCall, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a call arriving right after
        // the name is granted finds it.
        registration =
            g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kBusName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            std::lock_guard lock(mutex);
            // Only a reply of 1 counts as owning the name; a failed call leaves owned false.
            owned = result == 1;
            g_variant_unref(reply);
        }
    }
    {
        std::lock_guard lock(mutex);
        // Set whether setup succeeded or not, so the constructor never waits forever; ok() tells
        // which.
        started = true;
    }
    changed.notify_all();
    // Without the name the loop is skipped and Run tears down at once.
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

NotificationServer::NotificationServer() : state_(std::make_shared<State>())
{
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    // The thread holds a raw pointer; the destructor joins it before state_ can be released.
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->started; });
}

NotificationServer::~NotificationServer()
{
    // Quitting through the context reaches the loop even when Run has signalled started but not
    // yet entered g_main_loop_run, where a direct quit alone would come too early to count.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    g_main_loop_quit(state_->loop);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

bool NotificationServer::ok() const
{
    std::lock_guard lock(state_->mutex);
    return state_->owned;
}

std::vector<ReceivedNotification> NotificationServer::Received() const
{
    std::lock_guard lock(state_->mutex);
    // Each getter returns a copy taken under the lock, so the caller can use it while the server
    // thread keeps recording.
    return state_->received;
}

std::vector<std::uint32_t> NotificationServer::Closed() const
{
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

std::vector<std::uint32_t> NotificationServer::OnScreen() const
{
    std::lock_guard lock(state_->mutex);
    return state_->onScreen;
}

void NotificationServer::InvokeAction(std::uint32_t id, const std::string& action)
{
    struct Call {
        State* state;
        std::uint32_t id;
        std::string action;
    };
    // Queued on the server's context, so the signal is sent from the thread that owns the
    // connection. The Call is freed by the destroy function whether the callback ran or the source
    // was dropped unrun.
    g_main_context_invoke_full(
        state_->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            // connection is null once Run has finished its teardown, and then nothing is sent.
            if (call->state->connection != nullptr)
                g_dbus_connection_emit_signal(call->state->connection, nullptr, kPath, kInterface, "ActionInvoked",
                                              g_variant_new("(us)", call->id, call->action.c_str()), nullptr);
            return G_SOURCE_REMOVE;
        },
        std::make_unique<Call>(Call{state_.get(), id, action}).release(),
        [](gpointer data) { std::unique_ptr<Call>(static_cast<Call*>(data)); });
}

} // namespace testsupport
