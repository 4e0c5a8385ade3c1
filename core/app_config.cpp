#include "core/app_config.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#include "core/user_paths.h"

namespace {

const wxString kAppName = "Tellurivane";

std::unique_ptr<wxFileConfig> openStore(const wxString& path)
{
    // Global file as a read-only fallback; encoding detected from a BOM, else UTF-8.
    return std::make_unique<wxFileConfig>(kAppName, kAppName, path, wxString(),
                                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE,
                                          wxConvAuto());
}

// Numbers that do not fit an int count as unparsable, like any other bad text.
bool readInt(const wxFileConfig& store, const wxString& key, int& value)
{
    long stored = 0;
    if (!store.Read(key, &stored) || stored < INT_MIN || stored > INT_MAX)
        return false;
    value = static_cast<int>(stored);
    return true;
}

// Flags are numbers, non-zero meaning set. Read as a number on purpose: the
// toolkit's own flag reading warns through a dialog about values like 2.
void readFlag(const wxFileConfig& store, const wxString& key, bool& value)
{
    int stored = 0;
    if (readInt(store, key, stored))
        value = stored != 0;
}

} // namespace

AppConfig::AppConfig()
    : AppConfig(wxString::FromUTF8(userpaths::configDir() + "/tellurivane.conf"))
{
}

AppConfig::AppConfig(const wxString& configPath) : configPath_(configPath) {}

bool AppConfig::load()
{
    // A damaged file must not greet the user with toolkit warnings at start-up.
    wxLogNull quiet;
    const auto store = openStore(configPath_);

    readInt(*store, "/General/Theme", theme_);
    wxString language;
    if (store->Read("/General/Language", &language))
        language_ = language.utf8_string();
    readFlag(*store, "/General/HideToTray", hideToTray_);
    int period = scanPeriod();
    readInt(*store, "/General/ScanPeriod", period);
    scanPeriod_.store(std::clamp(period, kMinScanPeriod, kMaxScanPeriod));
    readInt(*store, "/General/AlarmMode", alarmMode_);
    alarmMode_ = std::clamp(alarmMode_, 0, 2);
    readFlag(*store, "/General/LargeText", largeText_);
    readInt(*store, "/General/UptimeMode", uptimeMode_);
    uptimeMode_ = std::clamp(uptimeMode_, 0, 3);
    readFlag(*store, "/General/ThemeColorsOnly", themeColorsOnly_);
    readFlag(*store, "/General/OsNotifications", osNotifications_);
    readFlag(*store, "/General/ShowGroups", showGroups_);
    readFlag(*store, "/General/StartAtLogin", startAtLogin_);
    return true;
}

bool AppConfig::save()
{
    // A fresh account may not have the configuration directory yet.
    const std::string path = configPath_.utf8_string();
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        userpaths::makeDirectories(path.substr(0, slash));

    const auto store = openStore(configPath_);
    store->DeleteAll();
    store->Write("/General/Theme", static_cast<long>(theme_));
    store->Write("/General/Language", wxString::FromUTF8(language_));
    store->Write("/General/HideToTray", hideToTray_ ? 1L : 0L);
    store->Write("/General/ScanPeriod", static_cast<long>(scanPeriod()));
    store->Write("/General/AlarmMode", static_cast<long>(alarmMode_));
    store->Write("/General/LargeText", largeText_ ? 1L : 0L);
    store->Write("/General/UptimeMode", static_cast<long>(uptimeMode_));
    store->Write("/General/ThemeColorsOnly", themeColorsOnly_ ? 1L : 0L);
    store->Write("/General/OsNotifications", osNotifications_ ? 1L : 0L);
    store->Write("/General/ShowGroups", showGroups_ ? 1L : 0L);
    store->Write("/General/StartAtLogin", startAtLogin_ ? 1L : 0L);
    store->Flush();
    return true;
}

bool AppConfig::setScanPeriod(int value)
{
    scanPeriod_.store(std::clamp(value, kMinScanPeriod, kMaxScanPeriod));
    return save();
}
