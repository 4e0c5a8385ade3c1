#include "core/app_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <memory>

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "core/atomic_write.h"
#include "core/logger.h"
#include "core/user_paths.h"

namespace {

const wxString kAppName = "Tellurivane";

std::unique_ptr<wxFileConfig> openStore(const wxString& path)
{
    // Global file as a read-only fallback; encoding detected from a BOM, else UTF-8.
    auto store = std::make_unique<wxFileConfig>(kAppName, kAppName, path, wxString(),
                                                wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE,
                                                wxConvAuto());
    // Values are what was written: the store would otherwise replace "$NAME"
    // with an environment variable as it reads.
    store->SetExpandEnvVars(false);
    return store;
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
    struct stat st {};
    tooLarge_ = ::stat(configPath_.utf8_string().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes;
    if (tooLarge_)
        return false;
    // A damaged file must not greet the user with toolkit warnings at start-up.
    wxLogNull quiet;
    readFrom(*openStore(configPath_));
    return true;
}

void AppConfig::loadFromText(const std::string& bytes)
{
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxFileConfig store(in, wxConvAuto());
    store.SetExpandEnvVars(false);
    readFrom(store);
}

void AppConfig::readFrom(const wxFileConfig& store)
{
    readInt(store, "/General/Theme", theme_);
    wxString language;
    if (store.Read("/General/Language", &language))
        language_ = language.utf8_string();
    readFlag(store, "/General/HideToTray", hideToTray_);
    int period = scanPeriod();
    readInt(store, "/General/ScanPeriod", period);
    scanPeriod_.store(std::clamp(period, kMinScanPeriod, kMaxScanPeriod));
    readInt(store, "/General/AlarmMode", alarmMode_);
    alarmMode_ = std::clamp(alarmMode_, 0, 2);
    readFlag(store, "/General/LargeText", largeText_);
    readInt(store, "/General/UptimeMode", uptimeMode_);
    uptimeMode_ = std::clamp(uptimeMode_, 0, 3);
    readFlag(store, "/General/ThemeColorsOnly", themeColorsOnly_);
    readFlag(store, "/General/OsNotifications", osNotifications_);
    readFlag(store, "/General/ShowGroups", showGroups_);
    readFlag(store, "/General/StartAtLogin", startAtLogin_);
    int days = historyDays();
    readInt(store, "/General/HistoryDays", days);
    historyDays_.store(std::clamp(days, 0, kMaxHistoryDays));
    readFlag(store, "/General/AlarmWhenSlow", alarmWhenSlow_);
    readInt(store, "/General/TlsWarnDays", tlsWarnDays_);
    tlsWarnDays_ = std::clamp(tlsWarnDays_, 0, kMaxTlsWarnDays);
    readInt(store, "/General/AlarmOn", alarmOn_);
    alarmOn_ = std::clamp(alarmOn_, 0, 1);
    readInt(store, "/General/RemindMinutes", remindMinutes_);
    remindMinutes_ = std::clamp(remindMinutes_, 0, kMaxRemindMinutes);
    long quiet = 0;
    if (store.Read("/General/QuietUntil", &quiet) && quiet > 0)
        quietUntil_ = quiet;
    readFlag(store, "/Dialogs/AdvancedShown", advancedShown_);
    wxString folder;
    if (store.Read("/Dialogs/LastFolder", &folder))
        lastFolder_ = folder.utf8_string();
    wxString actions;
    if (store.Read("/Actions/Global", &actions))
        globalActionsJson_ = actions.utf8_string();
    readFlag(store, "/Metrics/Enabled", metricsEnabled_);
    wxString listen;
    if (store.Read("/Metrics/Listen", &listen) && !listen.empty())
        metricsListen_ = listen.utf8_string();
}

bool AppConfig::save()
{
    // The store's own writing (it also logs through the toolkit) is not used:
    // our failures are reported once, below.
    wxLogNull quiet;
    // A fresh account may not have the configuration directory yet.
    const std::string path = configPath_.utf8_string();
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        userpaths::makeDirectories(path.substr(0, slash));

    // The new file is composed in memory and then replaces the old one in one
    // step: a failed save, or a crash half-way, leaves the previous settings
    // as they were.
    const std::string text = fileText();
    if (tooLarge_) {
        // Whatever the refused file holds is the user's: it is set aside
        // once, at the first change of a setting, rather than replaced.
        const std::string kept = tooLargeKeptPath().utf8_string();
        if (::rename(path.c_str(), kept.c_str()) != 0 && errno != ENOENT) {
            gLogger.log(LogLevel::Error, "Failed to set the settings file '%s' aside as '%s'; settings not saved",
                        path.c_str(), kept.c_str());
            return false;
        }
        tooLarge_ = false;
        gLogger.log(LogLevel::Info, "The settings file that was too large to read is kept as '%s'", kept.c_str());
    }
    if (!text.empty() && writeFileAtomically(path, text) == AtomicWriteResult::Written)
        return true;
    gLogger.log(LogLevel::Error, "Failed to save settings to '%s'", path.c_str());
    return false;
}

std::string AppConfig::fileText() const
{
    // Composed by the store's own rules (groups, escaping), as it reads them.
    wxLogNull quiet;
    wxMemoryInputStream nothing("", 0);
    wxFileConfig store(nothing, wxConvUTF8);
    store.Write("/General/Theme", static_cast<long>(theme_));
    store.Write("/General/Language", wxString::FromUTF8(language_));
    store.Write("/General/HideToTray", hideToTray_ ? 1L : 0L);
    store.Write("/General/ScanPeriod", static_cast<long>(scanPeriod()));
    store.Write("/General/AlarmMode", static_cast<long>(alarmMode_));
    store.Write("/General/LargeText", largeText_ ? 1L : 0L);
    store.Write("/General/UptimeMode", static_cast<long>(uptimeMode_));
    store.Write("/General/ThemeColorsOnly", themeColorsOnly_ ? 1L : 0L);
    store.Write("/General/OsNotifications", osNotifications_ ? 1L : 0L);
    store.Write("/General/ShowGroups", showGroups_ ? 1L : 0L);
    store.Write("/General/StartAtLogin", startAtLogin_ ? 1L : 0L);
    store.Write("/General/HistoryDays", static_cast<long>(historyDays()));
    store.Write("/General/AlarmWhenSlow", alarmWhenSlow_ ? 1L : 0L);
    store.Write("/General/TlsWarnDays", static_cast<long>(tlsWarnDays_));
    store.Write("/General/AlarmOn", static_cast<long>(alarmOn_));
    store.Write("/General/RemindMinutes", static_cast<long>(remindMinutes_));
    // Only while set: settings files of users who never use it stay as they were.
    if (quietUntil_ > 0)
        store.Write("/General/QuietUntil", static_cast<long>(quietUntil_));
    // Where the dialogs were left: written once there is something to keep.
    if (advancedShown_)
        store.Write("/Dialogs/AdvancedShown", 1L);
    if (!lastFolder_.empty())
        store.Write("/Dialogs/LastFolder", wxString::FromUTF8(lastFolder_));
    // Only when set: files of users without global actions keep their layout.
    if (!globalActionsJson_.empty())
        store.Write("/Actions/Global", wxString::FromUTF8(globalActionsJson_));
    // Only once changed: files of users who never serve metrics stay as they were.
    if (metricsEnabled_)
        store.Write("/Metrics/Enabled", 1L);
    if (metricsListen_ != kDefaultMetricsListen)
        store.Write("/Metrics/Listen", wxString::FromUTF8(metricsListen_));
    wxMemoryOutputStream out;
    if (!store.Save(out, wxConvUTF8))
        return {};
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

bool AppConfig::setAlarmOn(int value)
{
    alarmOn_ = std::clamp(value, 0, 1);
    return save();
}

bool AppConfig::setRemindMinutes(int value)
{
    remindMinutes_ = std::clamp(value, 0, kMaxRemindMinutes);
    return save();
}

bool AppConfig::setTlsWarnDays(int value)
{
    tlsWarnDays_ = std::clamp(value, 0, kMaxTlsWarnDays);
    return save();
}

bool AppConfig::setScanPeriod(int value)
{
    scanPeriod_.store(std::clamp(value, kMinScanPeriod, kMaxScanPeriod));
    return save();
}

bool AppConfig::setHistoryDays(int value)
{
    historyDays_.store(std::clamp(value, 0, kMaxHistoryDays));
    return save();
}
