// The settings file: any bytes load as values within their ranges, and the
// file written from what loaded reads back as the same values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <wx/debug.h>
#include <wx/log.h>

#include "core/app_config.h"

namespace {

bool sameValues(const AppConfig& a, const AppConfig& b)
{
    return a.theme() == b.theme() && a.language() == b.language() && a.hideToTray() == b.hideToTray() &&
           a.scanPeriod() == b.scanPeriod() && a.alarmMode() == b.alarmMode() && a.largeText() == b.largeText() &&
           a.uptimeMode() == b.uptimeMode() && a.themeColorsOnly() == b.themeColorsOnly() &&
           a.osNotifications() == b.osNotifications() && a.showGroups() == b.showGroups();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As the program does at its start: the store's own consistency checks
    // about odd files do not stop it.
    wxDisableAsserts();
    wxLog::EnableLogging(false);
    // No file is read or written: the path is never used.
    AppConfig loaded{wxString()};
    loaded.loadFromText(std::string(reinterpret_cast<const char*>(data), size));
    if (loaded.scanPeriod() < AppConfig::kMinScanPeriod || loaded.scanPeriod() > AppConfig::kMaxScanPeriod ||
        loaded.alarmMode() < 0 || loaded.alarmMode() > 2 || loaded.uptimeMode() < 0 || loaded.uptimeMode() > 3)
        std::abort();
    const std::string written = loaded.fileText();
    if (written.empty())
        std::abort();
    AppConfig reread{wxString()};
    reread.loadFromText(written);
    if (!sameValues(loaded, reread))
        std::abort();
    return 0;
}
