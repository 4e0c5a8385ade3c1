#pragma once
// The persisted user preferences, kept in "tellurivane.conf" in the user
// configuration directory. Every setter rewrites the whole file at once and
// returns whether that worked; the new value stays in effect either way.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <string>
#include <utility>

#include <wx/string.h>

class wxFileConfig;

class AppConfig {
public:
    static constexpr int kMinScanPeriod = 30;
    static constexpr int kMaxScanPeriod = 600;
    /// Days of detailed history kept; 0 keeps everything.
    static constexpr int kDefaultHistoryDays = 30;
    static constexpr int kMaxHistoryDays = 3650;
    /// Days before a certificate ends from which its service is marked.
    static constexpr int kDefaultTlsWarnDays = 14;
    static constexpr int kMaxTlsWarnDays = 365;
    /// Minutes between reminders of an open outage (0: none).
    static constexpr int kMaxRemindMinutes = 1440;

    /// Defaults, with the file in the user configuration directory. Reads nothing.
    AppConfig();
    /// Defaults, with the file at the given path (tests).
    explicit AppConfig(const wxString& configPath);

    /// Settings files larger than this are not read: the file holds a few
    /// hundred bytes, and the store's parser needs about 16 times a file's
    /// size in memory and minutes for a large one.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    /// Reads every stored value over the current one; missing or bad ones keep
    /// it. False when the file is larger than kMaxFileBytes: nothing is read
    /// and tooLarge() says so.
    bool load();
    /// Rewrites the file from the current values, replacing it in one step;
    /// false (logged) when it could not be written, the old file then stays.
    /// A file refused as too large is first kept as tooLargeKeptPath().
    bool save();
    /// The last load() refused the file as too large.
    bool tooLarge() const { return tooLarge_; }
    /// Where a refused file goes when the settings are saved: the user's
    /// file is set aside, not overwritten.
    wxString tooLargeKeptPath() const { return configPath_ + ".too-large"; }

    /// load() over the bytes of a settings file instead of the file.
    void loadFromText(const std::string& bytes);
    /// The bytes save() writes (UTF-8, every key in order).
    std::string fileText() const;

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
    /// The user wants the program started at login (the autostart entry
    /// itself is written by whoever changes this).
    bool startAtLogin() const { return startAtLogin_; }
    /// Days of detailed history to keep (0: all). Safe to call from any thread.
    int historyDays() const { return historyDays_.load(std::memory_order_relaxed); }
    /// Slow answers alarm like timeouts, by the same alarm mode.
    bool alarmWhenSlow() const { return alarmWhenSlow_; }
    /// A service whose certificate ends within this many days is marked.
    int tlsWarnDays() const { return tlsWarnDays_; }
    /// Which failures alarm: 0 timeouts only, 1 every failure (refused and error too).
    int alarmOn() const { return alarmOn_; }
    /// In the once mode, minutes between reminders while an outage lasts; 0: none.
    int remindMinutes() const { return remindMinutes_; }
    /// Unix seconds until which no alarm sounds or notifies; 0: none.
    std::int64_t quietUntil() const { return quietUntil_; }
    /// The host dialog's advanced settings were shown when it last closed.
    bool advancedShown() const { return advancedShown_; }
    /// The folder a configuration file was last loaded from or saved to; empty: none yet.
    const std::string& lastFolder() const { return lastFolder_; }
    /// The actions run for every target when an outage starts or ends, as
    /// the JSON array the configuration file uses for a target's ("" none).
    const std::string& globalActionsJson() const { return globalActionsJson_; }
    /// The window serves its latest results at metricsListen() for a scraper.
    bool metricsEnabled() const { return metricsEnabled_; }
    /// "ADDR:PORT" the metrics endpoint listens on.
    const std::string& metricsListen() const { return metricsListen_; }
    static constexpr const char* kDefaultMetricsListen = "127.0.0.1:9788";

    bool setTheme(int value) { return assign(theme_, value); }
    bool setLanguage(const std::string& value) { return assign(language_, value); }
    bool setHideToTray(bool value) { return assign(hideToTray_, value); }
    /// Clamped to 30..600.
    bool setScanPeriod(int value);
    bool setAlarmMode(int value) { return assign(alarmMode_, value); }
    bool setLargeText(bool value) { return assign(largeText_, value); }
    bool setUptimeMode(int value) { return assign(uptimeMode_, value); }
    bool setThemeColorsOnly(bool value) { return assign(themeColorsOnly_, value); }
    bool setOsNotifications(bool value) { return assign(osNotifications_, value); }
    bool setShowGroups(bool value) { return assign(showGroups_, value); }
    bool setStartAtLogin(bool value) { return assign(startAtLogin_, value); }
    /// Clamped to 0..3650.
    bool setHistoryDays(int value);
    bool setAlarmWhenSlow(bool value) { return assign(alarmWhenSlow_, value); }
    /// Clamped to 0..365.
    bool setTlsWarnDays(int value);
    /// Clamped to 0..1.
    bool setAlarmOn(int value);
    /// Clamped to 0..kMaxRemindMinutes.
    bool setRemindMinutes(int value);
    /// 0 (or any time past) ends the quiet time.
    bool setQuietUntil(std::int64_t value) { return assign(quietUntil_, std::max<std::int64_t>(value, 0)); }
    bool setAdvancedShown(bool value) { return assign(advancedShown_, value); }
    bool setLastFolder(const std::string& value) { return assign(lastFolder_, value); }
    bool setGlobalActionsJson(const std::string& value) { return assign(globalActionsJson_, value); }
    bool setMetricsEnabled(bool value) { return assign(metricsEnabled_, value); }
    bool setMetricsListen(const std::string& value) { return assign(metricsListen_, value); }

private:
    void readFrom(const wxFileConfig& store);

    // What every setter does: take the value as given, then rewrite the file.
    template <typename T>
    bool assign(T& field, T value)
    {
        field = std::move(value);
        return save();
    }

    wxString configPath_;
    bool tooLarge_ = false;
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
    bool startAtLogin_ = false;
    // Read by the scan scheduler's writer thread, which prunes the history.
    std::atomic<int> historyDays_{kDefaultHistoryDays};
    bool alarmWhenSlow_ = false;
    int tlsWarnDays_ = kDefaultTlsWarnDays;
    int alarmOn_ = 1;
    int remindMinutes_ = 0;
    std::int64_t quietUntil_ = 0;
    bool advancedShown_ = false;
    std::string lastFolder_;
    std::string globalActionsJson_;
    bool metricsEnabled_ = false;
    std::string metricsListen_ = kDefaultMetricsListen;
};
