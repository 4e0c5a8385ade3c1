#pragma once
// A desktop notification server of the test's own (org.freedesktop.Notifications
// under another bus name, on a thread and connection of its own): records
// every Notify and CloseNotification and can invoke an action as a user's
// click on the notification does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct ReceivedNotification {
    std::uint32_t replacesId = 0;
    std::uint32_t id = 0;  ///< the id the server answered with
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  ///< key, label, key, label, ...
    int urgency = -1;                  ///< the "urgency" hint; -1 without one
    int timeout = 0;
};

class NotificationServer {
public:
    static constexpr const char* kBusName = "org.tellurivane.test.Notifications";

    NotificationServer();
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool ok() const;
    std::vector<ReceivedNotification> Received() const;
    std::vector<std::uint32_t> Closed() const;
    /// Ids on screen now: shown, not replaced away or closed.
    std::vector<std::uint32_t> OnScreen() const;
    /// Sends ActionInvoked for a notification, as a click on it does.
    void InvokeAction(std::uint32_t id, const std::string& action);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace testsupport
