#pragma once
// A maintenance window: a time during which a target is still probed and its
// results recorded, but marked, left out of uptime and kept from alarming.
// Either once (from, to) or weekly (days, start, duration), always in the
// machine's local time. Times are compared as wall-clock times, so a window
// that spans a daylight-saving change keeps its wall-clock length: 01:00 for
// three hours ends at 04:00 on the night the clocks go forward (two real
// hours) and on the night they go back (four real hours).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

/// A wall-clock time to the minute, without a zone.
struct LocalTime {
    int year = 1970;
    int month = 1;  ///< 1..12
    int day = 1;    ///< 1..31
    int hour = 0;
    int minute = 0;

    /// Minutes since 1970-01-01 00:00 of the same clock (may be negative).
    std::int64_t minutes() const;
    /// The time `minutes` after 1970-01-01 00:00.
    static LocalTime fromMinutes(std::int64_t minutes);
    /// 0 for Monday .. 6 for Sunday.
    int weekday() const;
    /// The local time of a Unix instant, as the machine's zone (TZ) sees it.
    static LocalTime of(std::int64_t unixSeconds);
    /// "YYYY-MM-DD HH:MM".
    std::string text() const;
    /// Parses "YYYY-MM-DD HH:MM"; nothing for any other text or an impossible date.
    static std::optional<LocalTime> parse(const std::string& text);
    bool operator==(const LocalTime& other) const = default;
};

struct MaintenanceWindow {
    enum class Kind { Once, Weekly };
    static constexpr int kMaxWeeklyMinutes = 7 * 24 * 60;

    Kind kind = Kind::Weekly;
    LocalTime from;           ///< once: first minute inside
    LocalTime to;             ///< once: first minute after
    unsigned days = 0;        ///< weekly: bit 0 Monday .. bit 6 Sunday
    int startMinute = 0;      ///< weekly: minutes after midnight, 0..1439
    int durationMinutes = 60; ///< weekly: 1..kMaxWeeklyMinutes

    /// Whether the wall-clock time lies inside the window.
    bool covers(const LocalTime& at) const;
    /// Whether the Unix instant lies inside the window, in local time.
    bool covers(std::int64_t unixSeconds) const { return covers(LocalTime::of(unixSeconds)); }
    /// The wall-clock end of the occurrence that covers `at`, if one does.
    std::optional<LocalTime> endOfCovering(const LocalTime& at) const;
    /// Days, times and lengths in their ranges; a once window ends after it starts.
    bool valid() const;

    bool operator==(const MaintenanceWindow& other) const = default;

    /// {"from": "...", "to": "..."} or {"days": ["mon", ...], "start": "HH:MM", "minutes": N}.
    nlohmann::json toJson() const;
    /// Throws std::runtime_error (or the JSON library's error) for a malformed window.
    static MaintenanceWindow fromJson(const nlohmann::json& value);
};

/// The windows of a target or group.
using MaintenanceWindows = std::vector<MaintenanceWindow>;

/// Whether any of the windows covers the instant.
bool inMaintenance(const MaintenanceWindows& windows, std::int64_t unixSeconds);
/// The latest wall-clock end among the windows that cover the instant.
std::optional<LocalTime> maintenanceEnd(const MaintenanceWindows& windows, std::int64_t unixSeconds);

/// The windows as one JSON array text ("" for none), as the database keeps them.
std::string maintenanceText(const MaintenanceWindows& windows);
/// Reads maintenanceText's form; malformed text or windows are dropped.
MaintenanceWindows maintenanceFromText(const std::string& text);
