#pragma once
// Desktop notifications through the org.freedesktop.Notifications service on
// the session bus, one live notification per kind (the outages of the list,
// the certificates that end soon): a new text replaces the one on screen
// instead of stacking another, and it is withdrawn when it no longer
// applies. A notification may name a host: its "Show" action (where the
// server offers actions) hands that host back. Every call returns at once;
// the answers come back through the GUI thread's main loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/string.h>

enum class NotificationUrgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };

struct DesktopNotification {
    wxString title;
    wxString body;
    NotificationUrgency urgency = NotificationUrgency::Normal;
    /// The host "Show" brings into view; empty offers no action.
    std::string host;
    /// Milliseconds on screen: -1 lets the server decide, 0 keeps it until closed.
    int timeoutMs = -1;
};

class DesktopNotifier {
public:
    static constexpr const char* kServiceName = "org.freedesktop.Notifications";

    /// showHost runs on the GUI thread when the user picks "Show". service:
    /// the bus name of the notification server (another one only in tests).
    explicit DesktopNotifier(std::function<void(const std::string& host)> showHost,
                             std::string service = kServiceName);
    /// Withdraws what is still on screen: its actions would lead nowhere.
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    /// Shows the kind's notification, replacing the one on screen.
    void show(const std::string& kind, const DesktopNotification& notification);
    /// Takes the kind's notification off the screen.
    void withdraw(const std::string& kind);

    /// The kind's notification as last shown (nullptr when none is live).
    const DesktopNotification* current(const std::string& kind) const;
    /// The server's id of the kind's notification (0 while none or not yet answered).
    std::uint32_t serverId(const std::string& kind) const;
    /// Notify calls sent so far, for every kind.
    int sent() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
