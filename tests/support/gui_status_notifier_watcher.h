#pragma once
// A StatusNotifierWatcher of the test's own on the session bus (as a desktop
// with an AppIndicator host would run), on a thread and connection of its
// own, plus a probe that reads a registered item the way a host does.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// A registered StatusNotifierItem: its owner's bus name and object path.
struct NotifierItemAddress {
    std::string busName;
    std::string path;
};

/// One entry of an item's menu as the host sees it (com.canonical.dbusmenu).
struct NotifierMenuEntry {
    int id = 0;
    std::string type;   ///< "standard" or "separator"
    std::string label;  ///< with GTK's mnemonic underscore
};

class StatusNotifierWatcher {
public:
    /// Owns the watcher's name while it exists; ok() says whether it got it.
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    bool ok() const;
    /// Every registration so far, in order.
    std::vector<NotifierItemAddress> Items() const;

    /// A string or object-path property of org.kde.StatusNotifierItem
    /// ("Title", "IconName", "IconThemePath", "Status", "Id", "Menu").
    /// The GUI loop runs while the answer is awaited.
    std::optional<std::string> ItemProperty(const NotifierItemAddress& item, const std::string& name) const;
    /// The item's menu, top level only.
    std::vector<NotifierMenuEntry> ItemMenu(const NotifierItemAddress& item) const;
    /// Clicks a menu entry as a host does.
    bool ClickMenu(const NotifierItemAddress& item, int id) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace testsupport
