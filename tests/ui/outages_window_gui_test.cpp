// The outages on screen: the window of every host's outages (open ones on
// top, then newest first, filters by group and host, downtime per host), the
// block of one host's outages in its statistics window, and the View menu's
// command that opens the window once.
#include "ui/outages_window.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "controls/theme_manager.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"
#include "ui/host_statistics_window.h"
#include "ui/outage_list.h"

using testsupport::WaitFor;

namespace {

// Whole seconds since the epoch, so the seeded results sit at fixed distances before the time the
// windows measure from.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Every host gets a web service on TCP port 80 and a Ping service; an empty group puts the host
// under "Hosts without a group".
Target target(const std::string& host, const std::string& group)
{
    Target t;
    t.hostname = host;
    t.group = group;
    t.services.emplace_back("web", Protocol::TCP, 80);
    t.services.emplace_back("Ping", Protocol::ICMP, 0);
    return t;
}

// Every result is written as TCP port 80, Ping ones included; a latency of -1 marks a probe
// without an answer, and detail is what the list shows as the cause.
ScanResult result(const std::string& host, const std::string& svc, ProbeStatus status, std::int64_t at,
                  const std::string& detail = {})
{
    ScanResult r;
    r.hostname = host;
    r.svc_name = svc;
    r.protocol = Protocol::TCP;
    r.port = 80;
    r.status = status;
    r.latency_ms = status == ProbeStatus::Available ? 4 : -1;
    r.scanned_at = at;
    r.details = detail;
    return r;
}

// Converts to UTF-8 so that cells compare against plain string literals.
std::string text(const wxString& s) { return s.utf8_string(); }

// Host, service and duration of each row of the list, one line each.
std::string rowsOf(const OutageList* list)
{
    std::string out;
    // One line per row, in the list's own order, so a single string comparison checks both content
    // and order.
    for (long r = 0; r < list->GetItemCount(); ++r)
        out += text(list->CellText(r, OutageList::Column::Host)) + " " +
               text(list->CellText(r, OutageList::Column::Service)) + " " +
               text(list->CellText(r, OutageList::Column::Duration)) + "\n";
    return out;
}

class OutagesGui : public ::testing::Test {
protected:
    // English texts are loaded so that durations and labels match the literals below; the database
    // lives in the test's temporary directory.
    void SetUp() override
    {
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        ASSERT_TRUE(db_->open(dir_ / "outages.db"));
        ASSERT_TRUE(db_->initSchema());
        targets_ = {target("alpha.example", "core"), target("beta.example", "core"), target("gamma.example", "")};
        ASSERT_TRUE(db_->addTargets(targets_));
        // Taken once, so that all seeded results are placed relative to the same instant.
        const std::int64_t t = now();
        using S = ProbeStatus;
        // alpha: 10 min two hours ago; beta: open for half an hour, and an
        // earlier one of its Ping; gamma: an hour three days ago.
        for (const ScanResult& r :
             {result("gamma.example", "web", S::Timeout, t - 3 * 86400, "no answer"),
              result("gamma.example", "web", S::Available, t - 3 * 86400 + 3600),
              result("alpha.example", "web", S::Refused, t - 7200, "connection refused"),
              result("alpha.example", "web", S::Available, t - 7200 + 600),
              result("beta.example", "Ping", S::Timeout, t - 2400), result("beta.example", "Ping", S::Available, t - 2100),
              result("beta.example", "web", S::Error, t - 1800, "HTTP:503")})
            ASSERT_TRUE(db_->saveScanResult(r));
    }
    // Destroy only schedules deletion; a wxWindowRef becomes null once the window is really gone,
    // so the wait ensures no window outlives the fixture's database.
    void TearDown() override
    {
        for (wxWindowRef& w : windows_)
            if (w)
                w->Destroy();
        WaitFor([this] { return std::none_of(windows_.begin(), windows_.end(), [](const wxWindowRef& w) { return w; }); });
    }

    // Loading happens in the background; the window is returned only after it has shown a result
    // once and is no longer loading.
    OutagesWindow* openWindow()
    {
        auto* w = new OutagesWindow(nullptr, targets_, db_, themes_);
        windows_.emplace_back(w);
        w->Show();
        EXPECT_TRUE(WaitFor([&] { return w->GetShownCount() > 0 && !w->IsLoading(); }));
        return w;
    }

    // SetSelection sends no wxEVT_CHOICE, so the event is built and processed by hand. The wait
    // needs the shown count to rise above its value from before, so the list under test reflects
    // the new choice. Returns false for an entry the choice does not have.
    static bool choose(OutagesWindow* w, wxChoice* choice, const wxString& entry)
    {
        const int index = choice->FindString(entry);
        if (index == wxNOT_FOUND)
            return false;
        const unsigned shown = w->GetShownCount();
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetInt(index);
        event.SetEventObject(choice);
        choice->ProcessWindowEvent(event);
        return WaitFor([&] { return !w->IsLoading() && w->GetShownCount() > shown; });
    }

    testsupport::TempDir dir_;
    // Shared with every window the test opens.
    std::shared_ptr<DatabaseManager> db_ = std::make_shared<DatabaseManager>();
    std::shared_ptr<ThemeManager> themes_ = std::make_shared<ThemeManager>();
    std::vector<Target> targets_;
    std::vector<wxWindowRef> windows_;
};

}  // namespace

// Worked numbers: beta web has had no answer since t-1800, so it is open for 30 min; beta Ping ran
// from t-2400 to t-2100, 5 min; alpha lasted 600 s and gamma 3600 s.
TEST_F(OutagesGui, WindowShowsOpenOnesFirstThenNewestAndTheDowntimePerHost)
{
    OutagesWindow* w = openWindow();
    EXPECT_EQ(rowsOf(w->GetOutageList()), "beta.example web 30 min, ongoing\n"
                                          "beta.example Ping 5 min\n"
                                          "alpha.example web 10 min\n"
                                          "gamma.example web 1 h 00 min\n");
    EXPECT_EQ(text(w->GetOutageList()->CellText(0, OutageList::Column::Cause)), "HTTP:503");
    EXPECT_EQ(text(w->GetOutageList()->CellText(0, OutageList::Column::Worst)), "Error");
    // Beta's two outages do not overlap: 35 minutes.
    wxListCtrl* hosts = w->GetHostList();
    ASSERT_EQ(hosts->GetItemCount(), 3);
    std::string perHost;
    for (long r = 0; r < hosts->GetItemCount(); ++r)
        perHost += text(hosts->GetItemText(r, 0)) + " " + text(hosts->GetItemText(r, 1)) + " " +
                   text(hosts->GetItemText(r, 2)) + " " + text(hosts->GetItemText(r, 3)) + "\n";
    EXPECT_EQ(perHost, "gamma.example 1 1 h 00 min 1 h 00 min\n"
                       "beta.example 2 35 min 30 min\n"
                       "alpha.example 1 10 min 10 min\n");
    // 60 + 30 + 5 + 10 minutes gives 1 h 45 min.
    EXPECT_EQ(text(w->GetSummary()->GetLabelText()), "4 outages, down for 1 h 45 min");

    struct FilterCase {
        const char* name;
        const char* range;
        const char* filter;
        const char* rows;
    };
    // Each case sets the range before the filter. The last 24 hours drop gamma's outage from three
    // days ago; the last hour still holds beta's Ping outage, which began 40 minutes back.
    for (const FilterCase& c :
         {FilterCase{"one group", "Last 7 days", "Group: core",
                     "beta.example web 30 min, ongoing\nbeta.example Ping 5 min\nalpha.example web 10 min\n"},
          FilterCase{"hosts without a group", "Last 7 days", "Hosts without a group", "gamma.example web 1 h 00 min\n"},
          FilterCase{"one host", "Last 7 days", "Host: alpha.example", "alpha.example web 10 min\n"},
          FilterCase{"the last day", "Last 24 hours", "All hosts",
                     "beta.example web 30 min, ongoing\nbeta.example Ping 5 min\nalpha.example web 10 min\n"},
          FilterCase{"the last hour", "Last hour", "All hosts", "beta.example web 30 min, ongoing\nbeta.example Ping 5 min\n"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(choose(w, w->GetRangeChoice(), c.range));
        ASSERT_TRUE(choose(w, w->GetFilterChoice(), c.filter));
        EXPECT_EQ(rowsOf(w->GetOutageList()), c.rows);
    }
    // The range is still "Last hour" from the final case, and gamma's only outage is three days
    // old, so nothing is left.
    ASSERT_TRUE(choose(w, w->GetFilterChoice(), "Host: gamma.example"));
    EXPECT_EQ(w->GetOutageList()->GetItemCount(), 0);
    EXPECT_EQ(text(w->GetSummary()->GetLabelText()), "No outages in this time range");
}

TEST_F(OutagesGui, StatisticsWindowShowsTheHostsOutagesOfItsRange)
{
    // targets_[1] is beta, with one open outage and one closed one.
    auto* w = new HostStatisticsWindow(nullptr, targets_[1], db_, themes_);
    windows_.emplace_back(w);
    w->Show();
    ASSERT_TRUE(WaitFor([&] { return !w->IsLoading() && w->GetShownCount() > 0; }));
    const OutageList* list = w->GetOutageList();
    ASSERT_EQ(list->GetItemCount(), 2);
    // With a single host the list starts at the start time and has no host column.
    EXPECT_EQ(list->GetColumns().front(), OutageList::Column::Start) << "one host: no host column";
    EXPECT_EQ(text(list->CellText(0, OutageList::Column::Service)), "web");
    // The open web outage comes first.
    EXPECT_TRUE(list->GetOutages()[0].open);
    EXPECT_EQ(text(w->GetOutageSummary()->GetLabelText()), "2 outages, down for 35 min");

    // An hour back from now: the whole of both; a range without any says so.
    auto* other = new HostStatisticsWindow(nullptr, targets_[2], db_, themes_);
    // targets_[2] is gamma, whose only outage lies outside the default range.
    windows_.emplace_back(other);
    other->Show();
    ASSERT_TRUE(WaitFor([&] { return !other->IsLoading() && other->GetShownCount() > 0; }));
    EXPECT_EQ(other->GetOutageList()->GetItemCount(), 0);
    EXPECT_EQ(text(other->GetOutageSummary()->GetLabelText()), "No outages in this time range");
    const unsigned shown = other->GetShownCount();
    other->GetRangeChoice()->SetSelection(3);  // all time
    // Sent by hand because SetSelection alone raises no choice event.
    wxCommandEvent event(wxEVT_CHOICE, other->GetRangeChoice()->GetId());
    event.SetEventObject(other->GetRangeChoice());
    other->GetRangeChoice()->ProcessWindowEvent(event);
    ASSERT_TRUE(WaitFor([&] { return !other->IsLoading() && other->GetShownCount() > shown; }));
    // The whole history now includes gamma's three-day-old outage, whose cause is its stored
    // detail.
    ASSERT_EQ(other->GetOutageList()->GetItemCount(), 1);
    EXPECT_EQ(text(other->GetOutageList()->CellText(0, OutageList::Column::Cause)), "no answer");
}

TEST(OutageListText, DurationsReadAsPeopleSayThem)
{
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    struct Case {
        const char* language;
        std::int64_t seconds;
        const char* expected;
    };
    // Under a minute is shown in seconds, negatives as 0 s, minutes after hours with two digits,
    // and days drop the minutes: 86400 + 4*3600 + 59 s gives "1 d 4 h".
    for (const Case& c : {Case{"en", 0, "0 s"}, Case{"en", 59, "59 s"}, Case{"en", 60, "1 min"},
                          Case{"en", 3599, "59 min"}, Case{"en", 3600 + 5 * 60, "1 h 05 min"},
                          Case{"en", 86400 + 4 * 3600 + 59, "1 d 4 h"}, Case{"en", -5, "0 s"},
                          Case{"de", 2 * 3600, "2 h 00 min"}}) {
        SCOPED_TRACE(c.expected);
        Translations::instance().setLanguage(c.language);
        EXPECT_EQ(text(OutageList::formatDuration(c.seconds)), c.expected);
    }
    // Set back, because the language is global and the calls below and later tests expect English.
    Translations::instance().setLanguage("en");
    OutageRecord open;
    open.open = true;
    open.startedAt = 1000;
    open.worst = ProbeStatus::Timeout;
    // Measured from a current time of 1125: 125 s shows as whole minutes, "2 min", plus the open
    // marker.
    EXPECT_EQ(text(OutageList::durationText(open, 1000 + 125)), "2 min, ongoing");
    // With no detail text, the cause falls back to the name of the worst outcome.
    EXPECT_EQ(text(OutageList::causeText(open)), "Timeout") << "no detail: the outcome";
}

class OutagesMenu : public uitest::MainWindowFixture {};

TEST_F(OutagesMenu, ViewMenuOpensOneOutagesWindow)
{
    open();
    // Windows already being deleted are not counted, so a closed window cannot be mistaken for an
    // open one.
    const auto outagesWindows = [] {
        int count = 0;
        for (wxWindow* w : wxTopLevelWindows)
            count += dynamic_cast<OutagesWindow*>(w) != nullptr && !w->IsBeingDeleted() ? 1 : 0;
        return count;
    };
    ASSERT_NE(window->GetMenuBar()->FindItem(cmd::Outages), nullptr);
    command(cmd::Outages);
    EXPECT_EQ(outagesWindows(), 1);
    command(cmd::Outages);
    EXPECT_EQ(outagesWindows(), 1) << "the open one is raised, not a second one made";
}

// Pictures for a person to look at: run with TV_SCREENSHOT_DIR set (and
// GTK_THEME or GDK_SCALE as wanted). Without it the test is skipped.
TEST_F(OutagesGui, Screenshots)
{
    const char* dir = std::getenv("TV_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TV_SCREENSHOT_DIR not set";
    const char* scale = std::getenv("GDK_SCALE");
    const char* theme = std::getenv("GTK_THEME");
    // The file name suffix records light or dark theme and the scale, so that runs with different
    // settings do not overwrite each other.
    const std::string suffix = std::string(theme != nullptr && std::string(theme).find("dark") != std::string::npos
                                               ? "-dark"
                                               : "-light") +
                               "-x" + (scale != nullptr ? scale : "1");
    const auto save = [&](wxWindow* window, const std::string& name) {
        window->Raise();
        ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
        // Gives the window time to finish drawing before the screen is captured.
        testsupport::Pump(std::chrono::milliseconds(300));
        // The screen rectangle is multiplied by the content scale factor to match the pixels of
        // the root-window capture.
        const double factor = window->GetContentScaleFactor();
        const wxRect r = window->GetScreenRect();
        const std::string crop = std::to_string(static_cast<int>(r.width * factor)) + "x" +
                                 std::to_string(static_cast<int>(r.height * factor)) + "+" +
                                 std::to_string(static_cast<int>(r.x * factor)) + "+" +
                                 std::to_string(static_cast<int>(r.y * factor));
        // Captures the whole screen with ImageMagick's import and crops it to the window.
        const std::string command =
            "import -window root -crop " + crop + " '" + dir + "/" + name + suffix + ".png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    for (const char* language : {"en", "de"}) {
        // Set before each window is built, so that its labels come out in that language.
        Translations::instance().setLanguage(language);
        OutagesWindow* w = openWindow();
        save(w, std::string("outages-window-") + language);
        // Each window is destroyed and waited for before the next is captured, so that only one
        // test window is on screen at a time.
        wxWindowRef window(w);
        w->Destroy();
        WaitFor([&] { return !window; });
        auto* stats = new HostStatisticsWindow(nullptr, targets_[1], db_, themes_);
        windows_.emplace_back(stats);
        stats->Show();
        ASSERT_TRUE(WaitFor([&] { return !stats->IsLoading() && stats->GetShownCount() > 0; }));
        save(stats, std::string("statistics-outages-") + language);
        wxWindowRef shown(stats);
        stats->Destroy();
        WaitFor([&] { return !shown; });
    }
    Translations::instance().setLanguage("en");
}
