/*
 * Provides a system tray for GUI tests, of one of two kinds. One is a trayer bar, which owns the X
 * tray selection. The other is an xfce4-panel holding only a systray plugin, which registers as a
 * StatusNotifier host on the session bus. The constructor starts the chosen program with its
 * output discarded, then polls for up to fifteen seconds until it is up, and sets problem_ when it
 * is not. Area locates the bar's window through Xlib, Grab screenshots that rectangle with
 * ImageMagick's import, and Find scans the picture for a colour. RegisteredItems lists the items
 * registered with the watcher over D-Bus.
 */
#include "tests/support/gui_desktop_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/support/gui_support.h"

// posix_spawnp receives the test's own environment, so children see the same DISPLAY and session
// bus.
extern char** environ;

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Splits PATH at colons, skips empty entries, and reports whether any directory holds an
// executable named program. For example, "/usr/bin::/bin" checks /usr/bin and /bin only.
bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string dirs = path;
    std::size_t start = 0;
    // The <= lets a trailing colon yield one last empty entry, which is then skipped.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// args is taken by value because argv needs mutable char pointers into its strings. The result is
// the exit status, or -1 when the program cannot start or ends by a signal.
int Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The tray selection is per screen: _NET_SYSTEM_TRAY_S plus the screen number, such as
// _NET_SYSTEM_TRAY_S0. A nonzero owner means a tray is running.
Window TraySelectionOwner(Display* display)
{
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False));
}

// The widest top-level window whose class is the given one.
Window WidestOfClass(Display* display, const char* wantedClass)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window best = 0;
    int bestWidth = 0;
    // Only direct children of the root, the top-level windows, are examined.
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(display, children[i], &hint))
            continue;
        const bool match = hint.res_class != nullptr && std::strcmp(hint.res_class, wantedClass) == 0;
        // Both names are freed before the attributes are read, whether or not the class matched.
        XFree(hint.res_name);
        XFree(hint.res_class);
        XWindowAttributes attributes{};
        // Only viewable windows count. Because bestWidth starts at 0, a zero-width window never
        // wins, and 0 is returned when nothing matches.
        if (match && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width > bestWidth) {
            best = children[i];
            bestWidth = attributes.width;
        }
    }
    XFree(children);
    return best;
}

wxRect RootGeometry(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The window's own x and y are relative to its parent, which may be a frame. Translating its
    // origin gives root coordinates instead.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

// Reads one property of the StatusNotifierWatcher through Properties.Get, with a one-second
// timeout and without auto-starting the service. It returns the unwrapped value, which the caller
// must unref, or null when the bus or the call fails.
GVariant* WatcherProperty(const char* property)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000,
        nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr)
        return nullptr;
    GVariant* value = nullptr;
    // The "(v)" format takes a new reference to the inner value, so the reply can be released at
    // once.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

bool PanelHostUp()
{
    GVariant* value = WatcherProperty("IsStatusNotifierHostRegistered");
    if (value == nullptr)
        return false;
    // True only when the property really is a boolean and is set.
    const bool up = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return up;
}

// The panel's settings live in xfconf: one panel along the bottom edge
// holding nothing but the status tray.
bool ConfigurePanel()
{
    // -n creates each property when it is missing, and --force-array stores a single value as a
    // one-element array. The first setting that fails stops the loop.
    const std::vector<std::vector<std::string>> settings = {
        {"-p", "/configver", "-n", "-t", "int", "-s", "2"},
        {"-p", "/panels", "-n", "--force-array", "-t", "int", "-s", "1"},
        {"-p", "/panels/panel-1/position", "-n", "-t", "string", "-s", "p=8;x=0;y=0"},
        {"-p", "/panels/panel-1/length", "-n", "-t", "uint", "-s", "100"},
        {"-p", "/panels/panel-1/size", "-n", "-t", "uint", "-s", "32"},
        {"-p", "/panels/panel-1/position-locked", "-n", "-t", "bool", "-s", "true"},
        {"-p", "/panels/panel-1/plugin-ids", "-n", "--force-array", "-t", "int", "-s", "1"},
        {"-p", "/plugins/plugin-1", "-n", "-t", "string", "-s", "systray"},
        {"-p", "/plugins/plugin-1/icon-size", "-n", "-t", "int", "-s", "24"},
    };
    for (const auto& s : settings) {
        std::vector<std::string> args = {"xfconf-query", "-c", "xfce4-panel"};
        args.insert(args.end(), s.begin(), s.end());
        if (Run(args) != 0)
            return false;
    }
    return true;
}

} // namespace

bool DesktopTray::Installed(Kind kind)
{
    // A trayer tray needs only trayer. A panel tray needs both xfce4-panel and xfconf-query.
    return kind == Kind::Trayer ? OnPath("trayer") : OnPath("xfce4-panel") && OnPath("xfconf-query");
}

DesktopTray::DesktopTray(Kind kind) : kind_(kind)
{
    // DisplayPtr closes this connection on every return from the constructor.
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        problem_ = "no display";
        return;
    }
    std::vector<std::string> args;
    if (kind == Kind::Trayer) {
        // A trayer of the session (scripts/test-session.sh starts one) serves as well.
        if (TraySelectionOwner(display.get()) != 0) {
            // No process is started in this case, so pid_ is not set here.
            ok_ = true;
            return;
        }
        args = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                "--SetDockType", "true"};
    } else {
        // The panel is not started when a watcher already answers on the bus; problem_ records
        // this.
        if (PanelHostUp()) {
            problem_ = "another StatusNotifierWatcher runs on this bus";
            return;
        }
        // xfconfd is started by the bus; its settings file goes to our own directory.
        Run({"dbus-update-activation-environment", "XDG_CONFIG_HOME=" + home_.path()});
        if (!ConfigurePanel()) {
            problem_ = "xfconf-query failed";
            return;
        }
        args = {"xfce4-panel", "--disable-wm-check"};
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 of the child are reopened on /dev/null, keeping its output out of the
    // test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // pid_ is reset to -1 so that the destructor signals nothing.
        pid_ = -1;
        problem_ = std::string("cannot start ") + argv[0];
        return;
    }
    // A trayer is up once it owns the tray selection. The panel is up once the watcher reports a
    // host and a viewable window of class Xfce4-panel exists.
    const auto up = [&] {
        if (kind_ == Kind::Trayer)
            return TraySelectionOwner(display.get()) != 0;
        return PanelHostUp() && WidestOfClass(display.get(), "Xfce4-panel") != 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!up() && std::chrono::steady_clock::now() < deadline)
        Pump(100ms);
    // Checked once more after the loop, so a program that came up at the deadline still counts.
    ok_ = up();
    if (!ok_)
        problem_ = std::string(argv[0]) + " did not come up";
    // Let it draw.
    Pump(500ms);
}

DesktopTray::~DesktopTray()
{
    // Sends SIGTERM, then polls up to 50 times at 20 ms, about one second. If the child is still
    // running, SIGKILL and a blocking wait reap it.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
}

std::vector<std::string> DesktopTray::RegisteredItems() const
{
    std::vector<std::string> items;
    GVariant* value = WatcherProperty("RegisteredStatusNotifierItems");
    if (value == nullptr)
        return items;
    // The result is empty when the watcher is absent or the value is not a string array. "&s"
    // borrows each string from value, so the strings are copied before value is released.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        GVariantIter iter;
        const gchar* item = nullptr;
        g_variant_iter_init(&iter, value);
        while (g_variant_iter_next(&iter, "&s", &item))
            items.emplace_back(item);
    }
    g_variant_unref(value);
    return items;
}

wxRect DesktopTray::Area() const
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return {};
    // trayer's bar is its window of class "trayer" (the selection owner is an
    // unmapped helper window).
    if (kind_ == Kind::Trayer)
        return RootGeometry(display.get(), WidestOfClass(display.get(), "trayer"));
    return RootGeometry(display.get(), WidestOfClass(display.get(), "Xfce4-panel"));
}

wxImage DesktopTray::Grab() const
{
    const wxRect area = Area();
    // Empty when there is no display or no matching window.
    if (area.IsEmpty())
        return {};
    // Read from the X server itself: the toolkit's screen DC misses what
    // other programs draw into embedded windows (XEmbed icons) and can lag.
    const std::string file = home_ / "grab.png";
    // ImageMagick's WIDTHxHEIGHT+X+Y geometry. A 1920x32 bar at 0,1048 gives "1920x32+0+1048".
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    if (Run({"import", "-window", "root", "-crop", crop, file}) != 0)
        return {};
    // The PNG handler is added only when absent, so repeated grabs do not register duplicates.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    return wxImage(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
}

std::optional<wxPoint> DesktopTray::Find(const wxImage& image, const wxColour& colour, int tolerance)
{
    if (!image.IsOk())
        return std::nullopt;
    // Scans row by row from the top left and returns the first pixel ColourNear accepts. The
    // result is nullopt for an invalid image or when no pixel matches.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (ColourNear({image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)}, colour, tolerance))
                return wxPoint(x, y);
    return std::nullopt;
}

} // namespace testsupport
