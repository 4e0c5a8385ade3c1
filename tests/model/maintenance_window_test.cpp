/*
 * Checks when a MaintenanceWindow covers a moment, both as a wall-clock LocalTime and as UTC
 * seconds under a real time zone, and how windows are stored. Weekly windows are built from a day
 * bit set, a start minute and a length. One-off windows are built from two parsed times, with the
 * end excluded. ZoneScope swaps the process's TZ for the daylight-saving test and restores it when
 * the test ends. JSON and database-text tests check round trips and which malformed input is
 * refused or dropped.
 */
#include "model/maintenance_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Day bits count from Monday as bit 0 to Sunday as bit 6.
constexpr unsigned kMon = 1u << 0, kTue = 1u << 1, kFri = 1u << 4, kSun = 1u << 6;

// A text that fails to parse is reported as a test failure. A default LocalTime is then returned
// so the remaining checks still run.
LocalTime at(const std::string& text)
{
    const auto parsed = LocalTime::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(LocalTime{});
}

MaintenanceWindow weekly(unsigned days, int start, int minutes)
{
    MaintenanceWindow w;
    w.kind = MaintenanceWindow::Kind::Weekly;
    w.days = days;
    w.startMinute = start;
    w.durationMinutes = minutes;
    return w;
}

MaintenanceWindow once(const std::string& from, const std::string& to)
{
    MaintenanceWindow w;
    w.kind = MaintenanceWindow::Kind::Once;
    w.from = at(from);
    w.to = at(to);
    return w;
}

// Unix seconds of a UTC time "YYYY-MM-DD HH:MM".
std::int64_t utc(const std::string& text)
{
    const LocalTime t = at(text);
    return t.minutes() * 60;
}

// Sets the process's zone for one test and puts the old one back.
class ZoneScope {
public:
    // hadNone_ records that TZ was unset, so the destructor unsets it instead of setting it to an
    // empty string. tzset after each change makes the C library reread the variable.
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        else
            hadNone_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (hadNone_)
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }
    // Copying is deleted so that exactly one object restores the old zone.
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::string old_;
    bool hadNone_ = false;
};

struct WallCase {
    const char* what;
    MaintenanceWindow window;
    const char* when;
    bool covered;
};

TEST(MaintenanceWindowTest, WallClockCases)
{
    // 2026-03-02 is a Monday.
    const MaintenanceWindow monFriNight = weekly(kMon | kFri, 22 * 60, 240);
    // Starting Sunday 00:00 with the greatest allowed length, it must still cover Saturday 23:59,
    // and Sunday 2026-03-08 begins the next run.
    const MaintenanceWindow wholeWeek = weekly(kSun, 0, MaintenanceWindow::kMaxWeeklyMinutes);
    const WallCase cases[] = {
        {"first minute", monFriNight, "2026-03-02 22:00", true},
        {"before start", monFriNight, "2026-03-02 21:59", false},
        {"past midnight", monFriNight, "2026-03-03 01:59", true},
        {"end is outside", monFriNight, "2026-03-03 02:00", false},
        {"day not chosen", monFriNight, "2026-03-04 23:00", false},
        {"Friday into Saturday", monFriNight, "2026-03-07 00:30", true},
        {"Sunday night before Monday", monFriNight, "2026-03-01 23:00", false},
        {"week long, first minute", wholeWeek, "2026-03-01 00:00", true},
        {"week long, last minute", wholeWeek, "2026-03-07 23:59", true},
        {"week long, same day next week is the next run", wholeWeek, "2026-03-08 00:00", true},
        {"once, inside", once("2026-03-02 10:00", "2026-03-02 11:30"), "2026-03-02 11:29", true},
        {"once, end is outside", once("2026-03-02 10:00", "2026-03-02 11:30"), "2026-03-02 11:30", false},
        {"once, other year", once("2026-03-02 10:00", "2026-03-02 11:30"), "2027-03-02 10:30", false},
        {"once, over new year", once("2026-12-31 23:00", "2027-01-01 01:00"), "2027-01-01 00:10", true},
        {"no days is never", weekly(0, 0, 600), "2026-03-02 01:00", false},
        {"once backwards is never", once("2026-03-02 11:00", "2026-03-02 10:00"), "2026-03-02 10:30", false},
    };
    // monFriNight runs from 22:00 for 240 minutes, to 02:00 the next day. Monday's run covers
    // Tuesday 01:59 but not 02:00, and Friday's run covers Saturday 00:30. Sunday 23:00 is
    // uncovered because only a chosen start day opens a run.
    for (const WallCase& c : cases)
        EXPECT_EQ(c.window.covers(at(c.when)), c.covered) << c.what;
}

TEST(MaintenanceWindowTest, EndOfCoveringIsTheWallClockEnd)
{
    // Monday 23:00 plus 120 minutes ends Tuesday 01:00. At that minute the window no longer
    // covers, so no end is returned.
    const MaintenanceWindow w = weekly(kMon, 23 * 60, 120);
    EXPECT_EQ(w.endOfCovering(at("2026-03-03 00:15")), at("2026-03-03 01:00"));
    EXPECT_FALSE(w.endOfCovering(at("2026-03-03 01:00")));
}

struct ZoneCase {
    const char* what;
    MaintenanceWindow window;
    const char* utcTime;
    bool covered;
};

// Europe/Berlin: on 2026-03-29 02:00 CET becomes 03:00 CEST (01:00 UTC); on
// 2026-10-25 03:00 CEST becomes 02:00 CET (01:00 UTC). Sunday 01:00 for three
// hours ends at 04:00 local both times: two real hours in March, four in October.
TEST(MaintenanceWindowTest, DaylightSavingChangesKeepTheWallClockLength)
{
    const ZoneScope zone("Europe/Berlin");
    const MaintenanceWindow sundayNight = weekly(kSun, 60, 180);
    const MaintenanceWindow marchOnce = once("2026-03-29 01:30", "2026-03-29 03:30");
    const MaintenanceWindow octoberOnce = once("2026-10-25 02:30", "2026-10-25 03:30");
    const ZoneCase cases[] = {
        {"March: before 01:00 CET", sundayNight, "2026-03-28 23:59", false},
        {"March: 01:00 CET", sundayNight, "2026-03-29 00:00", true},
        {"March: 03:59 CEST", sundayNight, "2026-03-29 01:59", true},
        {"March: 04:00 CEST ends it after two hours", sundayNight, "2026-03-29 02:00", false},
        {"October: 00:59 CEST", sundayNight, "2026-10-24 22:59", false},
        {"October: 01:00 CEST", sundayNight, "2026-10-24 23:00", true},
        {"October: first 02:30 (CEST)", sundayNight, "2026-10-25 00:30", true},
        {"October: second 02:30 (CET)", sundayNight, "2026-10-25 01:30", true},
        {"October: 03:59 CET, four hours in", sundayNight, "2026-10-25 02:59", true},
        {"October: 04:00 CET", sundayNight, "2026-10-25 03:00", false},
        {"March once: 01:30 CET", marchOnce, "2026-03-29 00:30", true},
        {"March once: 03:29 CEST", marchOnce, "2026-03-29 01:29", true},
        {"March once: 03:30 CEST, one real hour", marchOnce, "2026-03-29 01:30", false},
        {"October once: first 02:30", octoberOnce, "2026-10-25 00:30", true},
        {"October once: second 02:59", octoberOnce, "2026-10-25 01:59", true},
        {"October once: 03:30 CET, two real hours", octoberOnce, "2026-10-25 02:30", false},
    };
    // covers gets absolute seconds here, so the local wall-clock reading of each UTC moment
    // decides. The failure message prints that reading.
    for (const ZoneCase& c : cases)
        EXPECT_EQ(c.window.covers(utc(c.utcTime)), c.covered) << c.what << " (" << LocalTime::of(utc(c.utcTime)).text() << ")";
    // 01:30 UTC on 2026-10-25 is the second 02:30, in CET, and the end reported is the wall-clock
    // 04:00.
    EXPECT_EQ(maintenanceEnd({sundayNight}, utc("2026-10-25 01:30")), at("2026-10-25 04:00"));
}

TEST(MaintenanceWindowTest, JsonRoundTripsAndRefusesMalformed)
{
    // One weekly and one one-off window must each come back equal from their own JSON.
    for (const MaintenanceWindow& w :
         {weekly(kMon | kTue | kSun, 90, 45), once("2026-03-02 10:00", "2026-03-04 11:30")}) {
        EXPECT_EQ(MaintenanceWindow::fromJson(w.toJson()), w) << w.toJson().dump();
    }
    // The start minute 90 is written as "01:30". The keys come out sorted, as nlohmann::json's
    // default object type orders them.
    EXPECT_EQ(weekly(kMon | kFri, 90, 45).toJson().dump(),
              R"({"days":["mon","fri"],"minutes":45,"start":"01:30"})");

    // Each text breaks one rule: an end before its start, a date that does not exist, a missing
    // end, hour 24, a one-digit hour, an unknown day, no days, zero or 10081 minutes, or days
    // given as a string instead of a list.
    const char* malformed[] = {
        R"({"from":"2026-03-02 10:00","to":"2026-03-02 09:00"})",
        R"({"from":"2026-02-30 10:00","to":"2026-03-02 11:00"})",
        R"({"from":"2026-03-02 10:00"})",
        R"({"days":["mon"],"start":"24:00","minutes":10})",
        R"({"days":["mon"],"start":"1:00","minutes":10})",
        R"({"days":["moon"],"start":"01:00","minutes":10})",
        R"({"days":[],"start":"01:00","minutes":10})",
        R"({"days":["mon"],"start":"01:00","minutes":0})",
        R"({"days":["mon"],"start":"01:00","minutes":10081})",
        R"({"days":"mon","start":"01:00","minutes":10})",
    };
    for (const char* text : malformed)
        EXPECT_ANY_THROW(MaintenanceWindow::fromJson(nlohmann::json::parse(text))) << text;
}

TEST(MaintenanceWindowTest, DatabaseTextDropsOnlyWhatItCannotRead)
{
    const MaintenanceWindows windows = {weekly(kFri, 0, 30), once("2026-03-02 10:00", "2026-03-02 11:00")};
    // An empty list is stored as empty text, and empty or unparsable text reads back as no
    // windows. Within a list only the entries that fail are dropped, here the one with the unknown
    // day.
    EXPECT_EQ(maintenanceFromText(maintenanceText(windows)), windows);
    EXPECT_EQ(maintenanceText({}), "");
    EXPECT_TRUE(maintenanceFromText("").empty());
    EXPECT_TRUE(maintenanceFromText("not json").empty());
    EXPECT_EQ(maintenanceFromText(R"([{"days":["fri"],"start":"00:00","minutes":30},{"days":["x"]}])").size(), 1u);
}

}  // namespace
