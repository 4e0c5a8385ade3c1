#pragma once
// The ten persisted user preferences, kept in "tellurivane.conf" in the user
// configuration directory. Every setter rewrites the whole file at once.
#include <atomic>
#include <string>

#include <wx/string.h>

class AppConfig {
public:
    static constexpr int kMinScanPeriod = 30;
    static constexpr int kMaxScanPeriod = 600;

    /// Defaults, with the file in the user configuration directory. Reads nothing.
    AppConfig();
    /// Defaults, with the file at the given path (tests).
    explicit AppConfig(const wxString& configPath);

    /// Reads every stored value over the current one; missing or bad ones keep it.
    bool load();
    /// Rewrites the file from the current values.
    bool save();

    const wxString& configPath() const { return configPath_; }
    int theme() const { return theme_; }
    const std::string& language() const { return language_; }
    bool hideToTray() const { return hideToTray_; }
    /// Safe to call from any thread.
    int scanPeriod() const { return scanPeriod_.load(std::memory_order_relaxed); }
    int alarmMode() const { return alarmMode_; }
    bool largeText() const { return largeText_; }
    int uptimeMode() const { return uptimeMode_; }
    bool themeColorsOnly() const { return themeColorsOnly_; }
    bool osNotifications() const { return osNotifications_; }
    bool showGroups() const { return showGroups_; }

    bool setTheme(int value);
    bool setLanguage(const std::string& value);
    bool setHideToTray(bool value);
    /// Clamped to 30..600.
    bool setScanPeriod(int value);
    bool setAlarmMode(int value);
    bool setLargeText(bool value);
    bool setUptimeMode(int value);
    bool setThemeColorsOnly(bool value);
    bool setOsNotifications(bool value);
    bool setShowGroups(bool value);

private:
    wxString configPath_;
    int theme_ = 1;
    std::string language_ = "en";
    bool hideToTray_ = false;
    // Read by the scan scheduler's dispatcher thread.
    std::atomic<int> scanPeriod_{60};
    int alarmMode_ = 1;
    bool largeText_ = false;
    int uptimeMode_ = 0;
    bool themeColorsOnly_ = false;
    bool osNotifications_ = true;
    bool showGroups_ = true;
};
