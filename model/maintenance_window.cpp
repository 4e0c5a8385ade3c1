/*
 * Works on a plain wall-clock scale. LocalTime converts between calendar fields and minutes since
 * 1970-01-01 with integer arithmetic, and only LocalTime::of consults the machine's zone. A window
 * is tested by turning the instant into local fields once and then comparing minute counts.
 * fromJson checks every field and throws on a bad one; maintenanceFromText catches that throw for
 * each element, so an unreadable window is dropped while the others still load. maintenanceText
 * writes the same form back.
 */
#include "model/maintenance_window.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

using nlohmann::json;

namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;
constexpr const char* kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day at the end of the year. Traced for 1970-01-01: y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 + 135080 − 719468 gives
    // 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

LocalTime civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    LocalTime out;
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (out.month <= 2));
    return out;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Rounds toward minus infinity, unlike /: floorDiv(-1, 1440) is -1, so a minute before 1970
    // falls on the previous day and not on day 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::optional<int> parseClock(const std::string& text)
{
    int hour = 0, minute = 0;
    char tail = 0;
    // A count of 2 means nothing followed the minutes, and a length of exactly 5 needs two digits
    // on each side: "9:05" is refused and "09:05" gives 545.
    if (std::sscanf(text.c_str(), "%2d:%2d%c", &hour, &minute, &tail) != 2 || text.size() != 5)
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

}  // namespace

std::int64_t LocalTime::minutes() const
{
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kMinutesPerDay +
           hour * 60 + minute;
}

LocalTime LocalTime::fromMinutes(std::int64_t minutes)
{
    const std::int64_t days = floorDiv(minutes, kMinutesPerDay);
    LocalTime out = civilFromDays(days);
    // rest stays within 0..1439 because days was rounded down: for minutes -1, days is -1
    // (1969-12-31) and rest is 1439, which gives 23:59.
    const auto rest = static_cast<int>(minutes - days * kMinutesPerDay);
    out.hour = rest / 60;
    out.minute = rest % 60;
    return out;
}

int LocalTime::weekday() const
{
    // 1970-01-01 was a Thursday (3 counting from Monday).
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The second modulo lifts the negative remainders of dates before 1970 into 0..6.
    return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

LocalTime LocalTime::of(std::int64_t unixSeconds)
{
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    // When the zone lookup fails, the Unix time itself is read as the wall clock, which is UTC.
    if (localtime_r(&seconds, &parts) == nullptr)
        return fromMinutes(floorDiv(unixSeconds, 60));
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

std::string LocalTime::text() const
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    return buffer;
}

std::optional<LocalTime> LocalTime::parse(const std::string& text)
{
    LocalTime out;
    char tail = 0;
    // A count of exactly 5 means the trailing %c matched nothing, so no text follows the minutes.
    if (text.size() != 16 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &out.year, &out.month, &out.day, &out.hour,
                    &out.minute, &tail) != 5)
        return std::nullopt;
    if (out.month < 1 || out.month > 12 || out.day < 1 || out.hour < 0 || out.hour > 23 || out.minute < 0 ||
        out.minute > 59)
        return std::nullopt;
    // 31 February and the like come back as another date.
    if (!(fromMinutes(out.minutes()) == out))
        return std::nullopt;
    return out;
}

bool MaintenanceWindow::covers(const LocalTime& at) const
{
    return endOfCovering(at).has_value();
}

std::optional<LocalTime> MaintenanceWindow::endOfCovering(const LocalTime& at) const
{
    if (!valid())
        return std::nullopt;
    const std::int64_t now = at.minutes();
    if (kind == Kind::Once) {
        // A once window is half-open: the minute at to is already outside.
        if (from.minutes() <= now && now < to.minutes())
            return to;
        return std::nullopt;
    }
    // An occurrence that started on an earlier day may still run.
    const std::int64_t today = floorDiv(now, kMinutesPerDay);
    // lookBack counts the earlier days whose occurrence can still reach into today. A start of
    // 22:00 (1320) for 240 minutes gives (1320 + 240 − 1) / 1440 = 1, so yesterday is checked too;
    // a 10080-minute window starting at 23:59 looks back 7 days.
    const std::int64_t lookBack = (startMinute + durationMinutes - 1) / kMinutesPerDay;
    for (std::int64_t day = today - lookBack; day <= today; ++day) {
        // This is the same day-number-to-weekday rule as LocalTime::weekday, so bit 0 is Monday.
        const int weekday = static_cast<int>(((day + 3) % 7 + 7) % 7);
        if ((days & (1u << weekday)) == 0)
            continue;
        const std::int64_t start = day * kMinutesPerDay + startMinute;
        const std::int64_t end = start + durationMinutes;
        // Days are tried from the earliest, so among overlapping occurrences the one that started
        // first gives the end.
        if (start <= now && now < end)
            return LocalTime::fromMinutes(end);
    }
    return std::nullopt;
}

bool MaintenanceWindow::valid() const
{
    if (kind == Kind::Once)
        return from.minutes() < to.minutes();
    // Bits above Sunday make a weekly window invalid, so a mask that passes names only real days.
    return (days & 0x7fu) != 0 && (days & ~0x7fu) == 0 && startMinute >= 0 && startMinute < kMinutesPerDay &&
           durationMinutes >= 1 && durationMinutes <= kMaxWeeklyMinutes;
}

json MaintenanceWindow::toJson() const
{
    json out = json::object();
    if (kind == Kind::Once) {
        out["from"] = from.text();
        out["to"] = to.text();
        return out;
    }
    json dayList = json::array();
    // Days are written in Monday-to-Sunday order, whatever order they were read in.
    for (int d = 0; d < 7; ++d)
        if ((days & (1u << d)) != 0)
            dayList.push_back(kDayNames[d]);
    out["days"] = std::move(dayList);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d", startMinute / 60, startMinute % 60);
    out["start"] = clock;
    out["minutes"] = durationMinutes;
    return out;
}

MaintenanceWindow MaintenanceWindow::fromJson(const json& value)
{
    MaintenanceWindow out;
    // Either key makes a once window, and at() then throws the library's error if the other key is
    // missing.
    if (value.contains("from") || value.contains("to")) {
        out.kind = Kind::Once;
        const auto from = LocalTime::parse(value.at("from").get<std::string>());
        const auto to = LocalTime::parse(value.at("to").get<std::string>());
        if (!from || !to)
            throw std::runtime_error("A maintenance window has a time that is not \"YYYY-MM-DD HH:MM\".");
        out.from = *from;
        out.to = *to;
        if (!out.valid())
            throw std::runtime_error("A maintenance window ends before it starts.");
        return out;
    }
    out.kind = Kind::Weekly;
    out.days = 0;
    const json& dayList = value.at("days");
    if (!dayList.is_array())
        throw std::runtime_error("A maintenance window's days are not a list.");
    for (const auto& name : dayList) {
        const auto text = name.get<std::string>();
        const auto it = std::find(std::begin(kDayNames), std::end(kDayNames), text);
        if (it == std::end(kDayNames))
            throw std::runtime_error("A maintenance window has an unknown day \"" + text + "\" (mon .. sun).");
        // A day named twice sets the same bit again. An empty list leaves days at 0, which valid()
        // refuses below.
        out.days |= 1u << static_cast<unsigned>(it - std::begin(kDayNames));
    }
    const auto start = parseClock(value.at("start").get<std::string>());
    if (!start)
        throw std::runtime_error("A maintenance window has a start that is not \"HH:MM\".");
    out.startMinute = *start;
    out.durationMinutes = value.at("minutes").get<int>();
    if (!out.valid())
        throw std::runtime_error("A maintenance window needs at least one day and 1 to 10080 minutes.");
    return out;
}

bool inMaintenance(const MaintenanceWindows& windows, std::int64_t unixSeconds)
{
    // An empty list returns before LocalTime::of, so a target without windows never consults the
    // zone.
    if (windows.empty())
        return false;
    const LocalTime at = LocalTime::of(unixSeconds);
    return std::any_of(windows.begin(), windows.end(), [&](const MaintenanceWindow& w) { return w.covers(at); });
}

std::optional<LocalTime> maintenanceEnd(const MaintenanceWindows& windows, std::int64_t unixSeconds)
{
    std::optional<LocalTime> latest;
    if (windows.empty())
        return latest;
    const LocalTime at = LocalTime::of(unixSeconds);
    // On a tie the first window's end is kept, since only a strictly later end replaces it.
    for (const MaintenanceWindow& window : windows)
        if (const auto end = window.endOfCovering(at); end && (!latest || end->minutes() > latest->minutes()))
            latest = end;
    return latest;
}

std::string maintenanceText(const MaintenanceWindows& windows)
{
    if (windows.empty())
        return {};
    json out = json::array();
    for (const MaintenanceWindow& window : windows)
        out.push_back(window.toJson());
    return out.dump();
}

MaintenanceWindows maintenanceFromText(const std::string& text)
{
    MaintenanceWindows out;
    if (text.empty())
        return out;
    // With exceptions off, bad JSON parses to a discarded value, which is not an array and so
    // yields no windows.
    const json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_array())
        return out;
    for (const json& element : parsed) {
        try {
            out.push_back(MaintenanceWindow::fromJson(element));
        } catch (const std::exception&) {
            // A window this version cannot read is dropped, not the target.
        }
    }
    return out;
}
