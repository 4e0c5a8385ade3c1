/*
 * Drives the per-host statistics window as real wx windows over a temporary database, and checks
 * the window's static text helpers without a window. The fixture seeds scan results, opens windows
 * whose figures load after construction, and waits on IsLoading and GetShownCount before it reads
 * labels, charts and the recent-checks box. The expected texts come either from the database's own
 * answers (loadServiceStats, loadRecentScanResults) or from figures worked out by hand for the
 * seeded results. Each opened window is tracked by a weak reference, so TearDown can destroy
 * whatever is left and tests can wait until a closed window is really gone. Translations are a
 * shared singleton, so the language is reset around the tests.
 */
#include "ui/host_statistics_window.h"

#include <gtest/gtest.h>
#include <wx/activityindicator.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/gradient_button.h"
#include "controls/latency_chart.h"
#include "controls/status_colours.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

using Section = HostStatisticsWindow::ServiceSection;

// Entry positions in the range choice; the window opens on kDay and lists four entries.
constexpr int kHour = 0, kDay = 1, kWeek = 2, kAllTime = 3;

// Wall-clock seconds, the unit of scanned_at; seeded times are offsets back from this value.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Copies the service's name, protocol and port into the result; a latency of -1 is used for
// outcomes that have no response time.
ScanResult result(const std::string& host, const Service& svc, ProbeStatus status, std::int64_t latency,
                  std::int64_t at)
{
    ScanResult r;
    r.hostname = host;
    r.svc_name = svc.name;
    r.protocol = svc.protocol;
    r.port = svc.port;
    r.status = status;
    r.latency_ms = latency;
    r.scanned_at = at;
    return r;
}

// GetLabelText drops mnemonic markers, so a label is compared as it reads on the screen.
std::string labelOf(const wxStaticText* text) { return text->GetLabelText().utf8_string(); }

class HostStatisticsWindowTest : public ::testing::Test {
protected:
    // Each test gets a fresh schema in its own temporary directory, with English texts.
    void SetUp() override
    {
        useLanguage("en");
        ASSERT_TRUE(db_->open(dir_ / "stats.db"));
        ASSERT_TRUE(db_->initSchema());
    }

    void TearDown() override
    {
        // Destroy is deferred in wx; windows already deleted have null weak references and are
        // skipped.
        for (auto& w : windows_)
            if (w)
                w->Destroy();
        // Waits until every weak reference is null, so that no window is still alive when the
        // fixture's database and theme objects go away.
        WaitFor([this] {
            for (auto& w : windows_)
                if (w)
                    return false;
            return true;
        });
        // Tests that switch to German leave the singleton in English for whatever runs next.
        useLanguage("en");
    }

    static void useLanguage(const std::string& code)
    {
        // The shipped language files are reloaded each time because other tests load other
        // directories into the same shared instance.
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage(code);
    }

    // Records results oldest first, as the scheduler does.
    void seed(std::vector<ScanResult> results)
    {
        std::sort(results.begin(), results.end(),
                  [](const ScanResult& a, const ScanResult& b) { return a.scanned_at < b.scanned_at; });
        // An ASSERT inside a void helper returns only from seed; the test itself goes on and
        // reports the failure.
        for (const auto& r : results)
            ASSERT_TRUE(db_->saveScanResult(r));
    }

    HostStatisticsWindow* open(const Target& target, std::shared_ptr<DatabaseManager> db)
    {
        // A top-level window with no parent that shares this test's database and themes.
        auto* w = new HostStatisticsWindow(nullptr, target, std::move(db), themes_);
        // Recorded so that TearDown and the close tests can see when the window has really been
        // deleted.
        windows_.emplace_back(w);
        w->Show();
        // Raised so that simulated keys and clicks reach it.
        w->Raise();
        return w;
    }

    HostStatisticsWindow* openLoaded(const Target& target)
    {
        HostStatisticsWindow* w = open(target, db_);
        // EXPECT rather than ASSERT, so the window is still returned after a timeout.
        EXPECT_TRUE(WaitFor([&] { return !w->IsLoading(); }));
        return w;
    }

    // Setting the selection from code sends no wxEVT_CHOICE, so the event that a user's pick would
    // raise is built and processed here.
    static void selectRange(HostStatisticsWindow* w, int index)
    {
        wxChoice* choice = w->GetRangeChoice();
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetInt(index);
        event.SetEventObject(choice);
        choice->ProcessWindowEvent(event);
    }

    // GetShownCount must rise above its value from before the selection. The wait therefore ends
    // only after another set of figures has been shown, not merely when no load happens to be
    // running.
    static bool selectAndWait(HostStatisticsWindow* w, int index)
    {
        const unsigned shown = w->GetShownCount();
        selectRange(w, index);
        return WaitFor([&] { return !w->IsLoading() && w->GetShownCount() > shown; });
    }

    // What a section must show for the given figures, built from the
    // database's own answers.
    void expectSectionShows(const Section& s, const Target& target, std::int64_t since)
    {
        SCOPED_TRACE(s.svcName);
        // The same host, service and start as the window used, so the expected texts come from the
        // same figures.
        const ServiceStats stats = db_->loadServiceStats(target.hostname, s.svcName, since);
        // With no data every line and the recent-checks box are blank, and the dot takes the
        // no-data colour.
        if (!stats.hasData) {
            EXPECT_EQ(labelOf(s.statusText), tr("stats.no_data").utf8_string());
            EXPECT_EQ(s.statusDot->GetForegroundColour(), status_colours::noData());
            for (const wxStaticText* line : {s.uptimeText, s.lastSeenText, s.responseText, s.breakdownText})
                EXPECT_EQ(labelOf(line), "");
            EXPECT_EQ(s.recentChecks->GetValue(), "");
            return;
        }
        EXPECT_EQ(labelOf(s.statusText),
                  wxString::Format(tr("stats.current_status"), HostStatisticsWindow::statusWord(stats.currentStatus))
                      .utf8_string());
        EXPECT_EQ(s.statusDot->GetForegroundColour(), status_colours::forStatus(stats.currentStatus));
        EXPECT_EQ(labelOf(s.uptimeText), HostStatisticsWindow::uptimeLine(stats).utf8_string());
        EXPECT_EQ(labelOf(s.lastSeenText), HostStatisticsWindow::lastSeenLine(stats, now()).utf8_string());
        EXPECT_EQ(labelOf(s.responseText), HostStatisticsWindow::responseLine(stats).utf8_string());
        EXPECT_EQ(labelOf(s.breakdownText), HostStatisticsWindow::breakdownLine(stats).utf8_string());
        // The newest 60 results, newest first; the chart holds the same results oldest first, so
        // chart index i pairs with recent index size-1-i.
        const auto recent = db_->loadRecentScanResults(target.hostname, s.svcName, 60);
        EXPECT_EQ(s.recentChecks->GetValue(), HostStatisticsWindow::recentChecksText(recent));
        const auto& charted = s.chart->GetData();
        ASSERT_EQ(charted.size(), recent.size());
        for (std::size_t i = 0; i < recent.size(); ++i) {
            const ScanResult& a = charted[i];
            const ScanResult& b = recent[recent.size() - 1 - i];
            EXPECT_EQ(a.scanned_at, b.scanned_at);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.latency_ms, b.latency_ms);
        }
    }

    // A web service with results spread over the ranges, a service that never
    // answers, one without results and one whose only result is days old.
    Target seededTarget()
    {
        // Web seeds one result inside the hour (600 s old); the day adds results at 4000, 7200 and
        // 10000 s, the week adds 200000 s, and all time adds 900000 s. Ping has two timeouts
        // inside the hour, DNS has no results, and SSH has one result 200000 s old.
        Target t;
        t.hostname = "web.lab.example";
        t.ipAddress = "192.0.2.7";
        t.description = "R&D rack";
        t.services = {web_, ping_, dns_, ssh_};
        // seededAt_ keeps this instant so that clock texts for the seeded times can be rebuilt
        // later.
        const std::int64_t n = seededAt_ = now();
        seed({
            result(t.hostname, web_, ProbeStatus::Available, 10, n - 600),
            result(t.hostname, web_, ProbeStatus::Timeout, -1, n - 4000),
            result(t.hostname, web_, ProbeStatus::Available, 30, n - 7200),
            result(t.hostname, web_, ProbeStatus::Available, 20, n - 10000),
            result(t.hostname, web_, ProbeStatus::Refused, -1, n - 200000),
            result(t.hostname, web_, ProbeStatus::Available, 50, n - 900000),
            result(t.hostname, ping_, ProbeStatus::Timeout, -1, n - 300),
            result(t.hostname, ping_, ProbeStatus::Timeout, -1, n - 900),
            result(t.hostname, ssh_, ProbeStatus::Available, 5, n - 200000),
        });
        return t;
    }

    // The section order follows this list: Web, Ping, DNS, SSH.
    const Service web_{"Web", Protocol::HTTP, 80};
    const Service ping_{"Ping", Protocol::ICMP, 0};
    const Service dns_{"DNS", Protocol::UDP, 53};
    const Service ssh_{"SSH", Protocol::TCP, 22};

    testsupport::TempDir dir_;
    // The windows receive this same pointer, so closing it here affects their next load.
    std::shared_ptr<DatabaseManager> db_ = std::make_shared<DatabaseManager>();
    std::shared_ptr<ThemeManager> themes_ = std::make_shared<ThemeManager>();
    // A weak reference turns null once wx deletes the window, which lets tests wait for a close to
    // finish.
    std::vector<wxWeakRef<HostStatisticsWindow>> windows_;
    std::int64_t seededAt_ = 0;  // "now" of seededTarget's results
};

TEST_F(HostStatisticsWindowTest, ShowsTheHostAndOneBlockPerService)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    EXPECT_EQ(w->GetTitle(), "Statistics - web.lab.example");
    EXPECT_EQ(w->GetName(), "frame");
    EXPECT_EQ(w->GetRangeChoice()->GetSelection(), kDay);
    EXPECT_EQ(w->GetRangeChoice()->GetCount(), 4u);
    EXPECT_EQ(w->GetRangeChoice()->GetString(3), "All time");
    EXPECT_EQ(w->GetCloseButton()->GetLabel(), "Close");
    EXPECT_GE(w->GetMinSize().x, w->FromDIP(500));

    // The host box shows the description as typed, '&' included.
    std::vector<std::string> labels;
    // The first child holds the host box; only the static texts inside static boxes are gathered,
    // in the order they were created.
    for (wxWindow* child : w->GetChildren().front()->GetChildren())
        if (auto* box = dynamic_cast<wxStaticBox*>(child))
            for (wxWindow* info : box->GetChildren())
                if (auto* text = dynamic_cast<wxStaticText*>(info))
                    labels.push_back(labelOf(text));
    EXPECT_EQ(labels, (std::vector<std::string>{"Host: web.lab.example", "IP address: 192.0.2.7",
                                                 "Description: R&D rack"}));

    // One section per service, in the order of the target's list.
    const auto& sections = w->GetSections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].svcName, "Web");
    EXPECT_EQ(sections[3].svcName, "SSH");
}

// The window shows its sections whole where the screen has room, and stays
// on the screen with the sections scrolling where it has not; its Close
// button is always in view.
TEST_F(HostStatisticsWindowTest, WindowFitsItsContentAndTheScreen)
{
    // Measures against the display that contains the point (0,0), or the first display when none
    // does.
    const int index = wxDisplay::GetFromPoint(wxPoint(0, 0));
    const wxRect screen = wxDisplay(index != wxNOT_FOUND ? static_cast<unsigned>(index) : 0u).GetClientArea();
    struct Case {
        const char* what;
        int services;
        bool scrolls;
    };
    // One service fits without scrolling; eight services are expected to need more than the
    // screen's height and to scroll.
    for (const Case c : {Case{"one service", 1, false}, Case{"eight services", 8, true}}) {
        SCOPED_TRACE(c.what);
        Target t;
        // A separate hostname per case keeps each case's seeded result out of the other case.
        t.hostname = std::string("fit-") + std::to_string(c.services) + ".example";
        for (int i = 0; i < c.services; ++i)
            t.services.push_back(Service("Port " + std::to_string(1000 + i), Protocol::TCP,
                                         static_cast<std::uint16_t>(1000 + i)));
        // A long line: the window widens for it instead of cutting it off.
        ScanResult r = result(t.hostname, t.services[0], ProbeStatus::Available, 4, now() - 60);
        // 4210 µs is under ten milliseconds, so the response line shows hundredths (4.21 ms) and
        // becomes longer than it would with whole milliseconds.
        r.latency_us = 4210;
        seed({r});
        HostStatisticsWindow* w = openLoaded(t);
        // Gives pending layout and size events time to run before anything is measured.
        testsupport::Pump(200ms);
        const wxRect frame = w->GetScreenRect();
        EXPECT_LE(frame.width, screen.width);
        EXPECT_LE(frame.height, screen.height);
        // The minimum size must not force the window to be taller than the screen.
        EXPECT_LE(w->GetMinSize().y, screen.height);
        wxScrolledWindow* area = w->GetScrollArea();
        const int virtualHeight = area->GetVirtualSize().y;
        const int clientHeight = area->GetClientSize().y;
        if (c.scrolls)
            EXPECT_GT(virtualHeight, clientHeight);
        else
            EXPECT_LE(virtualHeight, clientHeight);
        const Section& s = w->GetSections().front();
        // The right edge of the long line must lie within the visible width of the scroll area.
        EXPECT_LE(s.responseText->GetBestSize().x + s.responseText->GetPosition().x, area->GetClientSize().x)
            << labelOf(s.responseText);
        const wxRect close = w->GetCloseButton()->GetScreenRect();
        EXPECT_TRUE(frame.Contains(close)) << "Close lies outside the window";
        testsupport::SaveScreenshot(testsupport::GrabClientArea(w), std::string("statistics_fit_") +
                                                                        std::to_string(c.services));
        // Destroyed within the loop so that the next case's window is measured on its own.
        w->Destroy();
    }
}

// The database keeps no certificates: the end dates the main window saw are
// shown in the blocks they belong to, and survive a refresh of the figures.
TEST_F(HostStatisticsWindowTest, CertificateEndsShowInTheirOwnBlockOnly)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    // "Gone" names no service of this host, so it has no block to appear in.
    w->showCertificateEnds({{"Web", "2027-01-02 03:04:05 UTC"}, {"Gone", "2027-01-01 00:00:00 UTC"}});
    const auto& sections = w->GetSections();
    EXPECT_TRUE(sections[0].certificateText->IsShown());
    EXPECT_EQ(labelOf(sections[0].certificateText), "Certificate of Web ends: 2027-01-02 03:04:05 UTC");
    // Every block except Web keeps its certificate line hidden.
    for (std::size_t i = 1; i < sections.size(); ++i)
        EXPECT_FALSE(sections[i].certificateText->IsShown()) << sections[i].svcName;

    w->refreshStatistics();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !w->IsLoading(); }));
    EXPECT_TRUE(sections[0].certificateText->IsShown());

    // An empty map hides the line again.
    w->showCertificateEnds({});
    EXPECT_FALSE(sections[0].certificateText->IsShown());
}

TEST_F(HostStatisticsWindowTest, FiguresEqualTheQueriesOwnInEveryRange)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    // Ends on kDay again, so returning to the opening range is checked too.
    for (int range : {kDay, kHour, kWeek, kAllTime, kDay}) {
        SCOPED_TRACE(range);
        // The first kDay is the range shown on opening (one load shown) and is checked without
        // selecting it; the final kDay comes after other ranges and must be selected.
        if (range != kDay || w->GetShownCount() > 1) {
            ASSERT_TRUE(selectAndWait(w, range));
        }
        for (const Section& s : w->GetSections())
            expectSectionShows(s, t, HostStatisticsWindow::rangeStart(range));
    }
}

TEST_F(HostStatisticsWindowTest, FiguresOfTheSeededResults)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    const auto& sections = w->GetSections();
    const Section& web = sections[0];
    struct Expected {
        int range;
        std::string uptime, response, breakdown;
    };
    // Hour: only the 600 s result, 1 of 1 available. Day: 3 of 4 = 75.0%, latencies 10, 30 and 20
    // give average 20. Week: adds the refusal, 3 of 5 = 60.0%. All time: adds 50 ms, 4 of 6 =
    // 66.7%, and (10+30+20+50)/4 = 27.5 is shown as 27.
    const Expected cases[] = {
        {kHour, "Uptime: 100.0% of 1 checks", "Response time: min 10 ms, avg 10 ms, max 10 ms",
         "Available: 1   Timeout: 0   Refused: 0   Error: 0"},
        {kDay, "Uptime: 75.0% of 4 checks", "Response time: min 10 ms, avg 20 ms, max 30 ms",
         "Available: 3   Timeout: 1   Refused: 0   Error: 0"},
        {kWeek, "Uptime: 60.0% of 5 checks", "Response time: min 10 ms, avg 20 ms, max 30 ms",
         "Available: 3   Timeout: 1   Refused: 1   Error: 0"},
        {kAllTime, "Uptime: 66.7% of 6 checks", "Response time: min 10 ms, avg 27 ms, max 50 ms",
         "Available: 4   Timeout: 1   Refused: 1   Error: 0"},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.range);
        ASSERT_TRUE(selectAndWait(w, e.range));
        // The newest Web result, 600 s old, is Available, so the status and the dot are the same
        // in every range.
        EXPECT_EQ(labelOf(web.statusText), "Status: Available");
        EXPECT_EQ(web.statusDot->GetForegroundColour(), status_colours::available());
        EXPECT_EQ(labelOf(web.uptimeText), e.uptime);
        EXPECT_EQ(labelOf(web.responseText), e.response);
        EXPECT_EQ(labelOf(web.breakdownText), e.breakdown);
        // 600 s shows as 10 min, and the absolute time follows in parentheses.
        EXPECT_TRUE(labelOf(web.lastSeenText).starts_with("Last available: 10 min ago  ("));
        // The recent checks do not depend on the range: all six, newest first.
        const wxString box = web.recentChecks->GetValue();
        EXPECT_EQ(box.Freq('\n'), 6);
        // The first line is the newest result, at seededAt_ - 600, with its 10 ms.
        EXPECT_TRUE(box.StartsWith(HostStatisticsWindow::formatClock(seededAt_ - 600) + wxString::FromUTF8("  ✓ Available   10ms\n")))
            << box;
        EXPECT_EQ(web.chart->GetData().size(), 6u);
    }

    // A service that never answered.
    const Section& ping = sections[1];
    // The loop above ended on all time; both Ping results are timeouts, so there is no response
    // time and the service has never been available.
    EXPECT_EQ(labelOf(ping.statusText), "Status: Timeout");
    EXPECT_EQ(ping.statusDot->GetForegroundColour(), status_colours::timeout());
    EXPECT_EQ(labelOf(ping.lastSeenText), "Last available: never");
    EXPECT_EQ(labelOf(ping.responseText), "Response time: no data");
    EXPECT_EQ(labelOf(ping.breakdownText), "Available: 0   Timeout: 2   Refused: 0   Error: 0");
    EXPECT_TRUE(ping.recentChecks->GetValue().EndsWith(wxString::FromUTF8("  ✗ Timeout     —\n")));

    // All time: the service whose only result is days old has figures.
    EXPECT_EQ(labelOf(sections[3].uptimeText), "Uptime: 100.0% of 1 checks");
    // 200000 s is two whole days and some hours, shown as 2 days.
    EXPECT_TRUE(labelOf(sections[3].lastSeenText).starts_with("Last available: 2 days ago  ("));
}

TEST_F(HostStatisticsWindowTest, TheChartShowsTheSeededOutcomes)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    wxLatencyChart* chart = w->GetSections()[0].chart;
    const auto& data = chart->GetData();
    ASSERT_EQ(data.size(), 6u);
    // Oldest first.
    const std::vector<ProbeStatus> statuses = {ProbeStatus::Available, ProbeStatus::Refused, ProbeStatus::Available,
                                               ProbeStatus::Available, ProbeStatus::Timeout, ProbeStatus::Available};
    // -1 stands for the timeout and the refusal, which have no response time.
    const std::vector<std::int64_t> latencies = {50, -1, 20, 30, -1, 10};
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].status, statuses[i]) << i;
        EXPECT_EQ(data[i].latency_ms, latencies[i]) << i;
    }

    // The markers are painted in the outcome colours.
    w->GetScrollArea()->Scroll(0, 0);
    // The scroll area is first moved to the top so the first chart can be seen; the wait then
    // lasts until the chart is shown and its plot area is laid out.
    ASSERT_TRUE(WaitFor([&] { return chart->IsShownOnScreen() && !chart->GetPlotArea().IsEmpty(); }));
    const wxImage image = testsupport::GrabClientArea(chart);
    std::map<std::string, int> found;
    const std::map<std::string, wxColour> colours = {{"available", status_colours::available()},
                                                     {"timeout", status_colours::timeout()},
                                                     {"refused", status_colours::refused()}};
    // Counts the pixels within 8 of each outcome colour; each colour must reach more than 10
    // pixels.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            for (const auto& [name, colour] : colours)
                if (testsupport::ColourNear(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)),
                                            colour, 8))
                    ++found[name];
    for (const auto& [name, colour] : colours)
        EXPECT_GT(found[name], 10) << name;
}

TEST_F(HostStatisticsWindowTest, AHostWithNoOneOrOnlyOldResultsShowsTheNotAvailableTexts)
{
    const std::int64_t n = now();
    const Service svc{"SSH", Protocol::TCP, 22};
    struct Case {
        std::string host;
        std::vector<ScanResult> results;
        int range;
        bool hasData;
        std::string uptime, lastSeen, response;
    };
    // The cases run in order on one database. The old.example result seeded in the hour case stays
    // for the week and all-time cases, which seed nothing; at 40 days old it is outside a week but
    // inside all time.
    const std::vector<Case> cases = {
        {"none.example", {}, kDay, false, "", "", ""},
        {"none.example", {}, kAllTime, false, "", "", ""},
        {"one.example", {result("one.example", svc, ProbeStatus::Available, 0, n - 30)}, kHour, true,
         "Uptime: 100.0% of 1 checks", "Last available: < 1 min ago", "Response time: min 0.00 ms, avg 0.00 ms, max 0.00 ms"},
        {"one-timeout.example", {result("one-timeout.example", svc, ProbeStatus::Timeout, -1, n - 30)}, kDay, true,
         "Uptime: 0.0% of 1 checks", "Last available: never", "Response time: no data"},
        {"old.example", {result("old.example", svc, ProbeStatus::Available, 12, n - 40 * 86400)}, kHour, false, "",
         "", ""},
        {"old.example", {}, kWeek, false, "", "", ""},
        {"old.example", {}, kAllTime, true, "Uptime: 100.0% of 1 checks", "Last available: 40 days ago",
         "Response time: min 12 ms, avg 12 ms, max 12 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " range " + std::to_string(c.range));
        seed(c.results);
        Target t;
        t.hostname = c.host;
        t.services = {svc};
        HostStatisticsWindow* w = openLoaded(t);
        if (c.range != kDay) {
            ASSERT_TRUE(selectAndWait(w, c.range));
        }
        const Section& s = w->GetSections()[0];
        for (const wxStaticText* text :
             {s.statusText, s.uptimeText, s.lastSeenText, s.responseText, s.breakdownText}) {
            // Lowercased so that "NaN" and "Inf" are caught as well; empty or single-result
            // figures must produce neither.
            const wxString label = text->GetLabel().Lower();
            EXPECT_FALSE(label.Contains("nan") || label.Contains("inf")) << label;
        }
        if (!c.hasData) {
            EXPECT_EQ(labelOf(s.statusText), "No data in this time range");
            EXPECT_EQ(s.statusDot->GetForegroundColour(), status_colours::noData());
            EXPECT_EQ(labelOf(s.uptimeText), "");
            EXPECT_EQ(s.recentChecks->GetValue(), "");
            EXPECT_TRUE(s.chart->GetData().empty());
        } else {
            EXPECT_EQ(labelOf(s.uptimeText), c.uptime);
            EXPECT_TRUE(labelOf(s.lastSeenText).starts_with(c.lastSeen)) << labelOf(s.lastSeenText);
            EXPECT_EQ(labelOf(s.responseText), c.response);
            EXPECT_EQ(s.chart->GetData().size(), 1u);
        }
        // Waits for the deletion before the next case opens another window, which may be for the
        // same host.
        w->Destroy();
        ASSERT_TRUE(WaitFor([&] { return !windows_.back(); }));
    }
}

TEST_F(HostStatisticsWindowTest, ARangeWithoutResultsKeepsTheChartAndEmptiesTheLines)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    // The one SSH result is 200000 s old: inside a week, outside an hour.
    ASSERT_TRUE(selectAndWait(w, kWeek));
    const Section& ssh = w->GetSections()[3];
    ASSERT_EQ(ssh.chart->GetData().size(), 1u);
    ASSERT_FALSE(ssh.recentChecks->GetValue().empty());
    ASSERT_TRUE(selectAndWait(w, kHour));
    EXPECT_EQ(labelOf(ssh.statusText), "No data in this time range");
    EXPECT_EQ(labelOf(ssh.uptimeText), "");
    EXPECT_EQ(ssh.recentChecks->GetValue(), "");
    // After the switch to the hour range the chart keeps its one result while the lines and the
    // box are emptied.
    EXPECT_EQ(ssh.chart->GetData().size(), 1u);
}

TEST_F(HostStatisticsWindowTest, ChartGetsTheNewest60AndTheBoxTheNewest20)
{
    Target t;
    t.hostname = "busy.example";
    t.services = {web_};
    const std::int64_t n = now();
    std::vector<ScanResult> results;
    // Result i has a latency of i ms and is 6000 - 60i s old, so i = 99 is the newest.
    for (int i = 0; i < 100; ++i)
        results.push_back(result(t.hostname, web_, ProbeStatus::Available, i, n - 6000 + i * 60));
    seed(results);
    HostStatisticsWindow* w = openLoaded(t);
    const Section& s = w->GetSections()[0];
    const auto& data = s.chart->GetData();
    // The newest 60 are i = 40 to 99, oldest first.
    ASSERT_EQ(data.size(), 60u);
    EXPECT_EQ(data.front().latency_ms, 40);
    EXPECT_EQ(data.back().latency_ms, 99);
    const wxString box = s.recentChecks->GetValue();
    // The box holds the newest 20, i = 99 down to 80, one line each.
    EXPECT_EQ(box.Freq('\n'), 20);
    EXPECT_TRUE(box.BeforeFirst('\n').EndsWith("  99ms"));
    // The text ends with a newline, so the part before the last newline ends with the last line.
    EXPECT_TRUE(box.BeforeLast('\n').AfterLast('\n').EndsWith("  80ms"));
}

TEST_F(HostStatisticsWindowTest, WithoutDatabaseOrServicesTheWindowStaysEmpty)
{
    Target t = seededTarget();
    // Without a database no load starts at all.
    HostStatisticsWindow* w = open(t, nullptr);
    EXPECT_FALSE(w->IsLoading());
    testsupport::Pump(100ms);
    for (const Section& s : w->GetSections()) {
        EXPECT_EQ(labelOf(s.statusText), "");
        EXPECT_TRUE(s.chart->GetData().empty());
    }

    // With no services the window still lays out and shows Close.
    t.services.clear();
    HostStatisticsWindow* bare = openLoaded(t);
    EXPECT_TRUE(bare->GetSections().empty());
    EXPECT_TRUE(bare->GetScrollArea()->GetChildren().empty());
    EXPECT_TRUE(bare->GetCloseButton()->IsShownOnScreen());
}

TEST_F(HostStatisticsWindowTest, EmptyAddressAndDescriptionShowDashes)
{
    Target t;
    t.hostname = "bare.example";
    HostStatisticsWindow* w = openLoaded(t);
    std::vector<std::string> labels;
    for (wxWindow* child : w->GetChildren().front()->GetChildren())
        if (auto* box = dynamic_cast<wxStaticBox*>(child))
            for (wxWindow* info : box->GetChildren())
                labels.push_back(labelOf(static_cast<wxStaticText*>(info)));
    EXPECT_EQ(labels, (std::vector<std::string>{"Host: bare.example", "IP address: --", "Description: --"}));
}

TEST_F(HostStatisticsWindowTest, GermanTexts)
{
    useLanguage("de");
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    EXPECT_EQ(w->GetTitle(), "Statistik - web.lab.example");
    EXPECT_EQ(w->GetRangeChoice()->GetString(kDay), "Letzte 24 Stunden");
    EXPECT_EQ(w->GetCloseButton()->GetLabel(), wxString::FromUTF8("Schließen"));
    const Section& web = w->GetSections()[0];
    // The default range (the last 24 hours) gives the same 75.0% of 4 as in English.
    EXPECT_EQ(labelOf(web.uptimeText), "Verfügbarkeit: 75.0% von 4 Prüfungen");
    EXPECT_TRUE(labelOf(web.lastSeenText).starts_with("Zuletzt erreichbar: vor 10 Min.  (")) << labelOf(web.lastSeenText);
}

TEST_F(HostStatisticsWindowTest, EscapeEnterAndCloseButtonCloseTheWindow)
{
    const Target t = seededTarget();
    // std::map runs the actions in name order, each on a window of its own.
    const std::map<std::string, std::function<void(HostStatisticsWindow*)>> actions = {
        {"escape", [](HostStatisticsWindow*) { wxUIActionSimulator().Char(WXK_ESCAPE); }},
        {"enter", [](HostStatisticsWindow*) { wxUIActionSimulator().Char(WXK_RETURN); }},
        {"enter in the recent checks",
         [](HostStatisticsWindow* w) {
             w->GetSections()[0].recentChecks->SetFocus();
             testsupport::Pump(50ms);
             wxUIActionSimulator().Char(WXK_RETURN);
         }},
        {"click",
         [](HostStatisticsWindow* w) {
             wxWindow* close = w->GetCloseButton();
             wxUIActionSimulator sim;
             // Clicks at the button's centre in screen coordinates.
             sim.MouseMove(close->ClientToScreen(wxPoint(close->GetClientSize().x / 2, close->GetClientSize().y / 2)));
             sim.MouseClick();
         }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        HostStatisticsWindow* w = openLoaded(t);
        ASSERT_TRUE(WaitFor([&] { return w->IsShownOnScreen(); }));
        // Without a window manager the keyboard goes to the window under the pointer.
        wxUIActionSimulator().MouseMove(w->GetCloseButton()->ClientToScreen(wxPoint(3, 3)));
        testsupport::Pump(50ms);
        action(w);
        // Passes only once the weak reference is null, which means the window was deleted and not
        // merely hidden.
        EXPECT_TRUE(WaitFor([&] { return !windows_.back(); }));
    }
}

TEST_F(HostStatisticsWindowTest, SeveralWindowsStayIndependentWhileResultsArriveAndOneCloses)
{
    const Target t = seededTarget();
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Results keep arriving, as from the scheduler's workers.
    std::thread writer([&] {
        // Alternates between Web and Ping, each result stamped one second back so that it falls
        // inside every range; only saves that succeed are counted.
        for (int i = 0; !stop; ++i) {
            const Service& svc = i % 2 ? web_ : ping_;
            if (db_->saveScanResult(result(t.hostname, svc, ProbeStatus::Available, 1 + i % 50, now() - 1)))
                ++written;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<HostStatisticsWindow*> open3;
    for (int i = 0; i < 3; ++i)
        open3.push_back(open(t, db_));
    // More than 20 writes before the ranges change, so the loads overlap with the writing.
    ASSERT_TRUE(WaitFor([&] { return written > 20; }));

    // The middle one closes while it reads.
    for (int range : {kAllTime, kWeek, kHour})
        for (HostStatisticsWindow* w : open3)
            selectRange(w, range);
    // Three quick selections per window end on the hour range; the middle window must still be
    // reading when it is closed.
    ASSERT_TRUE(open3[1]->IsLoading());
    open3[1]->Close();
    // Slot 1 of windows_ is the middle window, because the fixture had opened no windows before
    // these three.
    const bool gone = WaitFor([&] { return !windows_[1]; });
    const bool othersDone = WaitFor([&] { return !open3[0]->IsLoading() && !open3[2]->IsLoading(); });
    // Both waits are stored, and the writer is stopped and joined before any ASSERT. An early
    // return would destroy a joinable std::thread, which calls std::terminate.
    stop = true;
    writer.join();
    ASSERT_TRUE(gone);
    ASSERT_TRUE(othersDone);
    for (HostStatisticsWindow* w : {open3[0], open3[2]}) {
        EXPECT_EQ(w->GetRangeChoice()->GetSelection(), kHour);
        const Section& web = w->GetSections()[0];
        EXPECT_TRUE(labelOf(web.uptimeText).starts_with("Uptime: ")) << labelOf(web.uptimeText);
        EXPECT_GT(web.chart->GetData().size(), 6u);  // the seeded ones and some that arrived
    }
    // Each still refreshes on its own.
    ASSERT_TRUE(selectAndWait(open3[0], kAllTime));
    // The writer has stopped, so the all-time figures no longer change while they are compared.
    for (const Section& s : open3[0]->GetSections())
        expectSectionShows(s, t, 0);
}

TEST_F(HostStatisticsWindowTest, AClosedDatabaseGivesTheNoDataState)
{
    const Target t = seededTarget();
    HostStatisticsWindow* w = openLoaded(t);
    // After the shared database is closed, the next load finds nothing for any section.
    db_->close();
    ASSERT_TRUE(selectAndWait(w, kAllTime));
    for (const Section& s : w->GetSections())
        EXPECT_EQ(labelOf(s.statusText), "No data in this time range");
}

// Texts without a window.

TEST(HostStatisticsText, Ages)
{
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    Translations::instance().setLanguage("en");
    // A fixed "now", so each age is exact.
    const std::int64_t n = 1700000000;
    // Under 60 s reads "< 1 min", under 3600 s minutes, under 86400 s hours, and days from then
    // on; a negative age (a time in the future) counts as under a minute.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "< 1 min ago"},      {59, "< 1 min ago"},   {60, "1 min ago"},    {3599, "59 min ago"},
        {3600, "1 h ago"},       {86399, "23 h ago"},   {86400, "1 days ago"}, {-500, "< 1 min ago"},
        {40 * 86400 + 5, "40 days ago"},
    };
    for (const auto& [age, text] : cases)
        EXPECT_EQ(HostStatisticsWindow::formatAge(n - age, n), text) << age;
    // A stored time of 0 means never.
    EXPECT_EQ(HostStatisticsWindow::formatAge(0, n), "never");
    // A stored time too far back to subtract is very old, not "in the future".
    EXPECT_EQ(HostStatisticsWindow::formatAge(std::numeric_limits<std::int64_t>::min(), n).Right(8), "days ago");
    // A clock time of 0 shows as "--".
    EXPECT_EQ(HostStatisticsWindow::formatClock(0), "--");
}

// Years of results on a service count past 2^31: the lines show the whole
// numbers, not a negative or cut total.
TEST(HostStatisticsText, CountsPastThirtyTwoBitsShowWhole)
{
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    Translations::instance().setLanguage("en");
    ServiceStats stats;
    stats.total = 3000000000LL;
    stats.available = 2250000000LL;
    stats.timeouts = 375000000LL;
    stats.refused = 374999999LL;
    stats.errors = 1;
    stats.hasData = true;
    // 2250000000 of 3000000000 is 75.0%.
    EXPECT_EQ(HostStatisticsWindow::uptimeLine(stats).utf8_string(), "Uptime: 75.0% of 3000000000 checks");
    EXPECT_EQ(HostStatisticsWindow::breakdownLine(stats).utf8_string(),
              "Available: 2250000000   Timeout: 375000000   Refused: 374999999   Error: 1");
}

TEST(HostStatisticsText, ResponseTimesBelowTenMillisecondsShowHundredths)
{
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
    Translations::instance().setLanguage("en");
    struct Case {
        std::int64_t minMs, avgMs, maxMs, minUs, avgUs, maxUs;
        const char* line;
    };
    // Under ten milliseconds the microseconds show to two decimals, cut off rather than rounded:
    // 999 µs gives 0.99 and 48 µs gives 0.04. From ten milliseconds on, the whole milliseconds are
    // shown, so 12400 µs shows as 12.
    const Case cases[] = {
        {0, 1, 12, 210, 1605, 12400, "Response time: min 0.21 ms, avg 1.60 ms, max 12 ms"},
        {0, 0, 0, 7, 48, 999, "Response time: min 0.00 ms, avg 0.04 ms, max 0.99 ms"},
        // Read without microseconds: the milliseconds, as they were.
        {3, 20, 250, -1, -1, -1, "Response time: min 3.00 ms, avg 20 ms, max 250 ms"},
    };
    for (const Case& c : cases) {
        ServiceStats stats;
        stats.total = stats.available = 2;
        stats.hasData = true;
        stats.latMin = c.minMs;
        stats.latAvg = c.avgMs;
        stats.latMax = c.maxMs;
        stats.latMinUs = c.minUs;
        stats.latAvgUs = c.avgUs;
        stats.latMaxUs = c.maxUs;
        EXPECT_EQ(HostStatisticsWindow::responseLine(stats).utf8_string(), c.line);
    }
    // 214 µs shows as 0.21ms in a recent-check line as well.
    ScanResult loopback;
    loopback.status = ProbeStatus::Available;
    loopback.latency_ms = 0;
    loopback.latency_us = 214;
    loopback.scanned_at = 0;
    EXPECT_TRUE(HostStatisticsWindow::recentChecksText({loopback}).EndsWith("  0.21ms\n"));
}

TEST(HostStatisticsText, RangesAndCaptions)
{
    const std::int64_t n = 1700000000;
    // Hour, day and week, in seconds back from n.
    EXPECT_EQ(HostStatisticsWindow::rangeStart(0, n), n - 3600);
    EXPECT_EQ(HostStatisticsWindow::rangeStart(1, n), n - 86400);
    EXPECT_EQ(HostStatisticsWindow::rangeStart(2, n), n - 604800);
    // Index 3, and any index outside 0 to 2, starts at 0, which takes in every result.
    EXPECT_EQ(HostStatisticsWindow::rangeStart(3, n), 0LL);
    EXPECT_EQ(HostStatisticsWindow::rangeStart(-1, n), 0LL);
    EXPECT_EQ(HostStatisticsWindow::rangeStart(9, n), 0LL);
    EXPECT_EQ(HostStatisticsWindow::serviceCaption(Service("SSH", Protocol::TCP, 22)), "SSH (TCP:22)");
    // An ICMP caption has no port; an unknown protocol reads "Unknown" and keeps its port.
    EXPECT_EQ(HostStatisticsWindow::serviceCaption(Service("Ping", Protocol::ICMP, 0)), "Ping (ICMP)");
    EXPECT_EQ(HostStatisticsWindow::serviceCaption(Service("Odd", static_cast<Protocol>(9), 7)), "Odd (Unknown:7)");
}

TEST(HostStatisticsText, RecentCheckLines)
{
    // A language file of its own gives the timeout a 12-character word, to test the column widths.
    testsupport::TempDir lang;
    {
        std::ofstream out(lang / "en.lng");
        out << "probe.available = Available\nprobe.timeout = Twelve chars\nprobe.refused = Refused\n"
               "probe.error = Error\n";
    }
    Translations::instance().loadDirectory(lang.path());
    Translations::instance().setLanguage("en");
    ScanResult zero;
    zero.status = ProbeStatus::Available;
    zero.latency_ms = 0;
    zero.scanned_at = 0;
    ScanResult timeout = zero;
    timeout.status = ProbeStatus::Timeout;
    timeout.latency_ms = -1;
    ScanResult odd = zero;
    odd.status = static_cast<ProbeStatus>(7);
    odd.latency_ms = 1234;
    // Worked widths: "Available" (9) is followed by 3 spaces, "Error" (5) by 7 and the
    // 12-character word by 2. This fits a word padded to ten characters plus two spaces. Time 0
    // shows "--", latency -1 shows a dash, and status 7 shows as Error.
    EXPECT_EQ(HostStatisticsWindow::recentChecksText({zero, timeout, odd}),
              wxString::FromUTF8("--  ✓ Available   0.00ms\n"
                                 "--  ✗ Twelve chars  —\n"
                                 "--  ✗ Error       1234ms\n"));
    EXPECT_EQ(HostStatisticsWindow::recentChecksText({}), "");
    // The shipped files are loaded back so that later tests see the real texts.
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    Translations::instance().setLanguage("en");
}

} // namespace

// Pictures to look at, not a check: every theme, English and German, saved
// under build/tests/screenshots. Run with --gtest_also_run_disabled_tests,
// also with GDK_SCALE=2 or GTK_THEME=Adwaita:dark.
TEST_F(HostStatisticsWindowTest, DISABLED_Screenshots)
{
    const Target t = seededTarget();
    const char* scale = std::getenv("GDK_SCALE");
    const char* gtkTheme = std::getenv("GTK_THEME");
    // GDK_SCALE=2 adds "-x2" and GTK_THEME=Adwaita:dark adds "-dark". Without a ':' in the theme
    // name, find returns npos, adding 1 wraps to 0, and the whole name is kept.
    const std::string suffix = std::string(scale ? "-x" + std::string(scale) : "") +
                               (gtkTheme ? "-" + std::string(gtkTheme).substr(std::string(gtkTheme).find(':') + 1) : "");
    for (const char* language : {"en", "de"}) {
        useLanguage(language);
        for (int theme = 0; theme < ThemeManager::kThemeCount; ++theme) {
            themes_->setCurrent(theme);
            HostStatisticsWindow* w = openLoaded(t);
            // The second theme also shows the week range.
            if (theme == 1)
                selectAndWait(w, kWeek);
            // The pointer away from the chart, whose tooltip would cover it, but
            // on the window, which has the focus only while it is under it.
            wxUIActionSimulator().MouseMove(w->ClientToScreen(wxPoint(3, 3)));
            testsupport::Pump(300ms);
            const std::string name = "host-statistics-" + std::string(language) + "-theme" + std::to_string(theme) + suffix;
            // On a scaled screen the whole screen is also captured with ImageMagick's import,
            // saved next to this picture with a "-screen.png" ending.
            const std::string path = testsupport::SaveScreenshot(testsupport::GrabClientArea(w), name);
            // Scaled screens: the whole screen in device pixels as well.
            if (scale)
                wxExecute("import -window root " + wxString::FromUTF8(path).BeforeLast('.') + "-screen.png", wxEXEC_SYNC);
            // The first theme is also photographed after scrolling to the bottom of the sections.
            if (theme == 0) {
                w->GetScrollArea()->Scroll(0, w->GetScrollArea()->GetScrollRange(wxVERTICAL));
                testsupport::Pump(200ms);
                testsupport::SaveScreenshot(testsupport::GrabClientArea(w), name + "-scrolled");
            }
            w->Destroy();
            // Waits for the deletion before the next theme opens a new window.
            WaitFor([&] { return !windows_.back(); });
        }
    }
}
