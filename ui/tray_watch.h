#pragma once
// Tells when the desktop's tray may have come or gone: a StatusNotifierWatcher
// appearing on or leaving the session bus, or an XEmbed tray taking or giving
// up its selection. A panel that starts after the program (at login, or after
// a crash of the panel) must still get the icon.
#include <functional>
#include <memory>

#include <wx/timer.h>

class TrayWatch {
public:
    /// changed runs on the GUI thread, after the event that caused it.
    explicit TrayWatch(std::function<void()> changed);
    ~TrayWatch();
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

    /// How often the XEmbed tray is looked for (it sends no event of its own to us).
    static constexpr int kPollMs = 1000;

private:
    std::function<void()> changed_;
    unsigned watch_ = 0;
    bool xembed_ = false;
    wxTimer poll_;
};
