/*
 * Shows the tray icon through an app indicator. The constructor makes a private picture directory,
 * the indicator and its two-item menu. It then tracks whether a StatusNotifierWatcher is on the
 * session bus, by a one-time query and by a name watch whose callbacks update watcherPresent_.
 * SetIcon relabels the menu, writes the bitmap as a PNG named by a hash of its pixels, and points
 * the indicator at that name; names already in written_ are not written again. The destructor
 * stops the watch, hides and releases the indicator and menu, and deletes the directory with its
 * pictures.
 */
#include "ui/status_notifier_icon.h"

#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/log.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/logger.h"
#include "ui/session_bus.h"

namespace {

constexpr const char* kItemId = "tellurivane";
constexpr int kBusTimeoutMs = 1000;

// The toolkit's "&Restore" as GTK's "_Restore".
std::string Mnemonic(const wxString& label)
{
    // A doubled "&" becomes a literal "&", a single "&" becomes GTK's mnemonic mark, and "_" is
    // doubled so it shows as itself. For example, "Save && E&xit_now" becomes "Save & E_xit__now".
    const std::string text = label.utf8_string();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (text[i] == '&') {
            out += '_';
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

// A private directory for the pictures: in the user's runtime directory
// where there is one, else the temporary directory.
std::string MakeIconDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is used. Otherwise the fallback is the temporary directory,
    // and after that "/tmp".
    std::string base = runtime != nullptr && *runtime == '/' ? runtime : "";
    if (base.empty()) {
        std::error_code ec;
        base = std::filesystem::temp_directory_path(ec).string();
        if (ec || base.empty())
            base = "/tmp";
    }
    std::string pattern = base + "/tellurivane-tray-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory readable by its
    // owner only. An empty result means no directory, and pictures are then never written.
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

// FNV-1a over size and pixels: equal pictures get equal names, so a host
// that caches icons by name never shows an old picture under a new state.
std::string PictureName(const wxImage& image)
{
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](const unsigned char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            hash ^= data[i];
            hash *= 1099511628211ULL;
        }
    };
    // Hashing the size too gives pixel buffers of the same bytes but a different shape different
    // names. The name is the prefix plus 16 hex digits, which fits in 40 chars.
    const int size[2] = {image.GetWidth(), image.GetHeight()};
    mix(reinterpret_cast<const unsigned char*>(size), sizeof(size));
    const std::size_t pixels = static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]);
    // The RGB data holds three bytes per pixel and the alpha one byte per pixel.
    mix(image.GetData(), pixels * 3);
    if (image.HasAlpha())
        mix(image.GetAlpha(), pixels);
    char name[40];
    std::snprintf(name, sizeof(name), "tellurivane-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

// The library calls these with its own types; they hand over to the icon.
struct StatusNotifierCallbacks {
    // self is the icon passed as user data when the signal was connected. An action left empty is
    // ignored.
    static void Restore(GtkMenuItem*, gpointer self)
    {
        auto* icon = static_cast<StatusNotifierIcon*>(self);
        if (icon->actions_.restore)
            icon->actions_.restore();
    }
    static void Exit(GtkMenuItem*, gpointer self)
    {
        auto* icon = static_cast<StatusNotifierIcon*>(self);
        if (icon->actions_.exit)
            icon->actions_.exit();
    }
    static void WatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        // After construction, these two callbacks alone keep watcherPresent_ current. They only
        // record whether the name has an owner and do not repeat the host check.
        static_cast<StatusNotifierIcon*>(self)->watcherPresent_ = true;
    }
    static void WatcherVanished(GDBusConnection*, const gchar*, gpointer self)
    {
        static_cast<StatusNotifierIcon*>(self)->watcherPresent_ = false;
    }
};

bool StatusNotifierIcon::WatcherPresent()
{
    // Without a configured session bus, this answers false without connecting.
    if (!SessionBusConfigured())
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    bool present = false;
    // This asks the bus daemon whether the watcher name has an owner. On any error, present stays
    // false.
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
        &error);
    if (owned != nullptr) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        present = has;
        g_variant_unref(owned);
    }
    // error must be null before it is passed to the next call.
    g_clear_error(&error);
    if (present) {
        // A watcher without a host shows nothing. One that cannot say counts
        // as having one.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error);
        if (reply != nullptr) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            // A reply holding something other than a boolean leaves present true.
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                present = g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return present;
}

StatusNotifierIcon::StatusNotifierIcon(TrayActions actions) : actions_(std::move(actions))
{
    iconDir_ = MakeIconDirectory();
    if (iconDir_.empty())
        gLogger.log(LogLevel::Error, "Cannot make a directory for the tray pictures");
    indicator_ = app_indicator_new(kItemId, "tellurivane", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!iconDir_.empty())
        app_indicator_set_icon_theme_path(indicator_, iconDir_.c_str());
    BuildMenu();
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    // A middle click restores, as a double click does on other trays.
    app_indicator_set_secondary_activate_target(indicator_, restoreItem_);

    // This gives a value before the watch's first callback arrives through the main loop.
    watcherPresent_ = WatcherPresent();
    if (SessionBusConfigured())
        watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                  &StatusNotifierCallbacks::WatcherAppeared, &StatusNotifierCallbacks::WatcherVanished,
                                  this, nullptr);
}

StatusNotifierIcon::~StatusNotifierIcon()
{
    // The watch is stopped first, so its callbacks cannot reach this object while it is being torn
    // down.
    if (watch_ != 0)
        g_bus_unwatch_name(watch_);
    // The item is set passive before the indicator is released.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    // This drops the reference taken by g_object_ref_sink in BuildMenu.
    g_object_unref(menu_);
    if (!iconDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(iconDir_, ec);
    }
}

void StatusNotifierIcon::BuildMenu()
{
    menu_ = gtk_menu_new();
    // Sinking the floating reference makes this object own the menu until the destructor, whatever
    // the indicator does with it.
    g_object_ref_sink(menu_);
    // The items start with empty labels, and Relabel fills them in.
    restoreItem_ = gtk_menu_item_new_with_mnemonic("");
    exitItem_ = gtk_menu_item_new_with_mnemonic("");
    g_signal_connect(restoreItem_, "activate", G_CALLBACK(&StatusNotifierCallbacks::Restore), this);
    g_signal_connect(exitItem_, "activate", G_CALLBACK(&StatusNotifierCallbacks::Exit), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), restoreItem_);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), exitItem_);
    Relabel();
    gtk_widget_show_all(menu_);
}

void StatusNotifierIcon::Relabel()
{
    const auto set = [](GtkWidget* item, const std::string& label) {
        // A label is only set when its text differs, so an unchanged label causes no menu update.
        if (label != gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
            gtk_menu_item_set_label(GTK_MENU_ITEM(item), label.c_str());
    };
    set(restoreItem_, Mnemonic(RestoreLabel()));
    set(exitItem_, Mnemonic(ExitLabel()));
}

std::string StatusNotifierIcon::WritePicture(const wxBitmap& picture)
{
    if (!picture.IsOk() || iconDir_.empty())
        return {};
    const wxImage image = picture.ConvertToImage();
    if (!image.IsOk())
        return {};
    const std::string name = PictureName(image);
    // A name already written means the same pixels are already on disk.
    if (written_.count(name) != 0)
        return name;
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    // Written under another name first, so the host never reads half a file.
    const std::string file = iconDir_ + "/" + name + ".png";
    const std::string part = iconDir_ + "/" + name + ".part";
    bool saved = false;
    {
        // This silences wx's own error reporting; a failure is logged once below instead.
        wxLogNull quiet;
        saved = image.SaveFile(wxString::FromUTF8(part), wxBITMAP_TYPE_PNG);
    }
    // The rename replaces the file within one directory in a single step. On any failure the
    // partial file is removed and an empty name is returned.
    if (!saved || ::rename(part.c_str(), file.c_str()) != 0) {
        ::unlink(part.c_str());
        gLogger.log(LogLevel::Error, "Cannot write the tray picture '%s'", file.c_str());
        return {};
    }
    written_.insert(name);
    return name;
}

bool StatusNotifierIcon::SetIcon(const wxBitmap& picture, const wxString& tooltip)
{
    // Relabelling on every call lets a change of the translated labels reach the menu.
    Relabel();
    const std::string name = WritePicture(picture);
    // On failure the indicator keeps its previous picture, and pictureSet_ is left as it was.
    if (name.empty())
        return false;
    const std::string title = tooltip.utf8_string();
    app_indicator_set_title(indicator_, title.c_str());
    app_indicator_set_icon_full(indicator_, name.c_str(), title.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    pictureSet_ = true;
    return true;
}
