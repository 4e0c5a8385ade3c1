// The target list of the main window: columns, rows and groups, result texts
// and colours, uptime cells, sorting kept across rebuilds, the paused look and
// toggling monitoring.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/settings.h>

#include "controls/colour_contrast.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"
#include "ui/list_colours.h"

using namespace uitest;
using testsupport::WaitFor;

namespace {

// add is shorthand for addTarget on the fixture's store, to be used before open().
class MainWindowListGui : public MainWindowFixture {
protected:
    void add(const Target& t) { targets->addTarget(t); }
};

// Collects the column titles in column order, so whole header layouts can be compared at once.
std::vector<wxString> titles(wxCellViewDefaultDataSource& source)
{
    std::vector<wxString> out;
    for (unsigned c = 0; c < source.GetColumnCount(); ++c)
        out.push_back(source.GetColumnTitle(c));
    return out;
}

} // namespace

// There is one column per service name: HTTP over TCP and HTTP over the HTTP protocol share the
// HTTP column. The host name, IP address and uptime columns come first.
TEST_F(MainWindowListGui, OneColumnPerServiceNameSharedAcrossProtocols)
{
    add(target("a.example", {service("HTTP", Protocol::TCP, 80), service("SSH", Protocol::TCP, 22)}));
    // The fourth argument false adds b.example with monitoring disabled and no group.
    add(target("b.example", {service("HTTP", Protocol::HTTP, 80)}, "", false));
    settings->setUptimeMode(2);
    open();
    EXPECT_EQ(titles(rows()), (std::vector<wxString>{tr("main.col_host_name"),
                                                     tr("main.col_ip_address"),
                                                     tr("main.col_uptime"), "HTTP", "SSH"}));
    // A host without a service shows none in that column, which is distinct from not-available for
    // a service it has but has no result for.
    EXPECT_EQ(cell("b.example", "SSH"), tr("common.none"));
    // The disabled target was never probed.
    EXPECT_EQ(cell("b.example", "HTTP"), tr("common.not_available"));
    EXPECT_EQ(cell("a.example", "SSH"), "1.00 ms");  // below 10 ms with its hundredths
    EXPECT_EQ(rows().GetCellText(rowOf("b.example"), 0),
              "b.example " + tr("target.monitoring_disabled"));
}

// Groups sort by bytes: "Alpha" comes before "alpha" because capitals have lower byte values, and
// "beta" comes after both. Ungrouped comes last whatever its label.
TEST_F(MainWindowListGui, GroupsComeInByteOrderWithUngroupedLast)
{
    add(target("u.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    add(target("b.example", {service("ICMP Ping", Protocol::ICMP, 0)}, "beta"));
    add(target("A.example", {service("ICMP Ping", Protocol::ICMP, 0)}, "Alpha"));
    add(target("a.example", {service("ICMP Ping", Protocol::ICMP, 0)}, "alpha"));
    open();
    EXPECT_EQ(columnZero(),
              (std::vector<wxString>{"Alpha", "A.example", "alpha", "a.example", "beta",
                                     "b.example", tr("target.group_ungrouped"), "u.example"}));
    // Each row maps to its target's index in the store (u=0, b=1, A=2, a=3 in the order added),
    // and header rows map to -1.
    EXPECT_EQ(window->rowTargets(), (std::vector<int>{-1, 2, -1, 3, -1, 1, -1, 0}));
    // Header rows: the group header colour and the dark blue text.
    EXPECT_EQ(rows().GetCellTextColour(0, 0), listcolours::headerText());
    EXPECT_EQ(rows().GetCellBackgroundColour(0, 1), themes->current().groupHeaderColour());

    // Without groups the headers go away and the hosts sort by bytes alone, so A.example again
    // comes before a.example.
    settings->setShowGroups(false);
    window->resetList(true);
    EXPECT_EQ(columnZero(),
              (std::vector<wxString>{"A.example", "a.example", "b.example", "u.example"}));
}

TEST_F(MainWindowListGui, NoHeadersWhenNoTargetHasAGroup)
{
    add(target("a.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    add(target("b.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    EXPECT_EQ(columnZero(), (std::vector<wxString>{"a.example", "b.example"}));
}

// A real group whose name equals the ungrouped label stays a named group. It comes before the
// loose host, so two headers with the same text appear, told apart only by the targets under them
// (0, then 1).
TEST_F(MainWindowListGui, AGroupNamedLikeTheUngroupedLabelStaysItsOwnGroup)
{
    add(target("named.example", {service("ICMP Ping", Protocol::ICMP, 0)},
               tr("target.group_ungrouped").utf8_string()));
    add(target("loose.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    // Setting the sort and then calling onListSorted is what a header click does. The window then
    // regroups the rows so that hosts stay under their headers.
    rows().SetSort(0, 2);
    window->onListSorted();
    EXPECT_EQ(columnZero(),
              (std::vector<wxString>{tr("target.group_ungrouped"), "named.example",
                                     tr("target.group_ungrouped"), "loose.example"}));
    EXPECT_EQ(window->rowTargets(), (std::vector<int>{-1, 0, -1, 1}));
}

TEST_F(MainWindowListGui, SortingKeepsGroupsAndSurvivesRebuilds)
{
    for (const char* host : {"b.example", "c.example", "a.example"})
        add(target(host, {service("ICMP Ping", Protocol::ICMP, 0)}, "Lab"));
    add(target("z.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    // The descending host sort applies inside each group, while the groups keep their order with
    // Lab first and ungrouped last.
    rows().SetSort(0, 2);  // what a header click does
    window->onListSorted();
    const std::vector<wxString> sorted = {"Lab", "c.example", "b.example", "a.example",
                                          tr("target.group_ungrouped"), "z.example"};
    EXPECT_EQ(columnZero(), sorted);
    EXPECT_EQ(window->rowTargets(), (std::vector<int>{-1, 1, 0, 2, -1, 3}));

    add(target("d.example", {service("ICMP Ping", Protocol::ICMP, 0)}, "Lab"));
    // The sort is kept through a rebuild: the new d.example sorts first within Lab.
    window->resetList(true);
    EXPECT_EQ(columnZero(), (std::vector<wxString>{"Lab", "d.example", "c.example", "b.example",
                                                   "a.example", tr("target.group_ungrouped"),
                                                   "z.example"}));
}

TEST_F(MainWindowListGui, SelectionFollowsItsHostThroughARebuild)
{
    add(target("b.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    add(target("c.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    // Selects c.example, then adds a host, re-sorts and rebuilds. The selection must still be on
    // c.example, whose store index is 1 (b=0, c=1, a=2).
    window->list()->SelectRowById(rows().GetRowId(static_cast<unsigned>(rowOf("c.example"))));
    add(target("a.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    rows().SetSort(0, 1);
    window->onListSorted();
    window->resetList(true);
    ASSERT_GE(window->list()->GetSelectedRow(), 0);
    EXPECT_EQ(rows().GetCellText(window->list()->GetSelectedRow(), 0), "c.example");
    EXPECT_EQ(window->selectedTarget(), 1);
}

TEST_F(MainWindowListGui, FocusWithNothingSelectedStartsOnTheFirstHostNotAHeader)
{
    add(target("b.example", {service("ICMP Ping", Protocol::ICMP, 0)}, "Lab"));
    open();
    window->list()->SelectRowById(wxString());
    // Row 0 is the Lab header, so picking the first row would select a header instead of a host.
    ASSERT_EQ(window->rowTargets().front(), -1);
    // The event the list gets when the focus moves to it (without a window
    // manager the X focus follows the pointer, so it is sent here directly).
    wxFocusEvent gained(wxEVT_SET_FOCUS, window->list()->GetId());
    gained.SetEventObject(window->list());
    window->list()->GetEventHandler()->ProcessEvent(gained);
    ASSERT_GE(window->list()->GetSelectedRow(), 0);
    EXPECT_EQ(rows().GetCellText(window->list()->GetSelectedRow(), 0), "b.example");
    // 0 is b.example's index in the store.
    EXPECT_EQ(window->selectedTarget(), 0);
}

TEST_F(MainWindowListGui, ResultsFillCellsWithTextsAndColours)
{
    add(target("h.example", {service("Ping", Protocol::ICMP, 0), service("Web", Protocol::HTTP, 80),
                             service("Mail", Protocol::TCP, 25), service("DNS", Protocol::UDP, 53),
                             service("Shell", Protocol::TCP, 22)}));
    open();
    // Each result gives host, service, status, then latency in ms and a detail. Ping's latency -1
    // shows the status word instead of a time. Details are shown in brackets after the time or
    // after the status text.
    window->applyResults({result("h.example", "Ping", ProbeStatus::Available, -1),
                          result("h.example", "Web", ProbeStatus::Available, 12, "HTTP:200"),
                          result("h.example", "Mail", ProbeStatus::Refused),
                          result("h.example", "DNS", ProbeStatus::Error, -1, "bad reply"),
                          result("h.example", "Shell", ProbeStatus::Timeout)});
    EXPECT_EQ(cell("h.example", "Ping"), tr("probe.available"));
    EXPECT_EQ(cell("h.example", "Web"),
              "12 ms [HTTP:200]");
    EXPECT_EQ(cell("h.example", "Mail"), tr("probe.refused"));
    EXPECT_EQ(cell("h.example", "DNS"), tr("probe.error") + " [bad reply]");
    EXPECT_EQ(cell("h.example", "Shell"), tr("probe.timeout"));
}

TEST_F(MainWindowListGui, NewResultsAreColouredPlainAndStoredOnesRecoloured)
{
    add(target("h.example", {service("Ping", Protocol::ICMP, 0), service("Mail", Protocol::TCP, 25),
                             service("Shell", Protocol::TCP, 22)}));
    // A refusal that is no outage keeps its plain colour.
    settings->setAlarmOn(kAlarmOnTimeouts);
    open();
    window->applyResults({result("h.example", "Ping", ProbeStatus::Available, 3),
                          result("h.example", "Mail", ProbeStatus::Refused),
                          result("h.example", "Shell", ProbeStatus::Timeout)});
    EXPECT_EQ(background("h.example", "Ping"), listcolours::available());
    EXPECT_EQ(background("h.example", "Mail"), listcolours::failed());
    EXPECT_EQ(background("h.example", "Shell"), listcolours::alarming());
    // A theme change redraws the cells as their results left them: the
    // timeout that alarmed stays alarming until its next result.
    command(cmd::ThemeFirst + 2);
    EXPECT_EQ(background("h.example", "Shell"), listcolours::alarming());
}

TEST_F(MainWindowListGui, ResultsOfDisabledOrUnknownTargetsOnlyUpdateTheLatestMap)
{
    add(target("off.example", {service("Ping", Protocol::ICMP, 0)}, "", false));
    open();
    // A disabled host's cell keeps its background and text when results arrive. The result for a
    // host the store does not know is still stored, so both results end up in latest(), and
    // neither raises an alarm.
    const wxColour before = background("off.example", "Ping");
    window->applyResults({result("off.example", "Ping", ProbeStatus::Timeout),
                          result("ghost.example", "Ping", ProbeStatus::Timeout)});
    EXPECT_EQ(cell("off.example", "Ping"), tr("common.not_available"));
    EXPECT_EQ(background("off.example", "Ping"), before);
    EXPECT_EQ(window->latest().size(), 2u);
    EXPECT_EQ(window->alarmsRaised(), 0);
}

TEST_F(MainWindowListGui, ThemeColoursOnlyKeepsTheStripes)
{
    add(target("h.example", {service("Ping", Protocol::ICMP, 0)}));
    // With theme colours only, results never replace the column stripe. stripe(row colour, 2) is
    // the stripe for column index 2, the Ping column after host name and IP address.
    settings->setThemeColorsOnly(true);
    open();
    const wxColour stripe = background("h.example", "Ping");
    window->applyResults({result("h.example", "Ping", ProbeStatus::Refused)});
    EXPECT_EQ(background("h.example", "Ping"), stripe);
    EXPECT_EQ(stripe, listcolours::stripe(themes->current().rowColour(), 2));
}

TEST_F(MainWindowListGui, PausedListIsTonedTowardTheButtonFace)
{
    add(target("h.example", {service("Ping", Protocol::ICMP, 0)}));
    open();
    window->applyResults({result("h.example", "Ping", ProbeStatus::Available, 5)});
    command(cmd::StartStop);
    ASSERT_TRUE(window->isPaused());
    // Pausing tones both result colours and row colours toward the system button face, and
    // resuming restores the exact result colour.
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    EXPECT_EQ(background("h.example", "Ping"), listcolours::toned(listcolours::available(), face));
    EXPECT_EQ(rows().GetCellBackgroundColour(0, 0),
              listcolours::toned(themes->current().rowColour(), face));
    command(cmd::StartStop);
    EXPECT_EQ(background("h.example", "Ping"), listcolours::available());
}

TEST_F(MainWindowListGui, TogglingMonitoringKeepsTheRowAndGreysIt)
{
    add(target("h.example", {service("Ping", Protocol::ICMP, 0)}));
    open();
    window->applyResults({result("h.example", "Ping", ProbeStatus::Available, 5)});
    window->list()->SelectRowById(rows().GetRowId(0));
    // Toggles the selected host. The target is disabled in the store, but its row stays, marked
    // with the disabled suffix.
    command(cmd::ToggleMonitoring);
    EXPECT_FALSE((*targets->targets())[0].enabled);
    EXPECT_EQ(rows().GetCellText(0, 0), "h.example " + tr("target.monitoring_disabled"));
    // Greyed: fainter than the text of an enabled row, yet legible.
    const wxColour greyed = rows().GetCellTextColour(0, 0);
    const wxColour back = rows().GetCellBackgroundColour(0, 0);
    // The greyed text must have less contrast than the theme's text colour made readable on that
    // background, yet at least 3.0 against it.
    EXPECT_LT(contrast::Ratio(greyed, back),
              contrast::Ratio(contrast::ReadableOn(themes->current().textColour(), back), back));
    EXPECT_GE(contrast::Ratio(greyed, back), 3.0);
    // Disabling clears the result colour back to the column stripe, and results arriving while
    // disabled are not shown.
    EXPECT_EQ(background("h.example", "Ping"), listcolours::stripe(themes->current().rowColour(), 2));
    window->applyResults({result("h.example", "Ping", ProbeStatus::Refused)});
    EXPECT_NE(cell("h.example", "Ping"), tr("probe.refused"));
    command(cmd::ToggleMonitoring);
    EXPECT_TRUE((*targets->targets())[0].enabled);
    EXPECT_EQ(rows().GetCellText(0, 0), "h.example");
}

TEST_F(MainWindowListGui, UptimeCellsShowFiguresInTheirBands)
{
    struct Case {
        const char* host;
        int available;
        int total;
        const char* text;
        wxColour colour;
    };
    // Bands are chosen on the unrounded figure. 113/119 = 94.958% shows as "95.0%" but gets the
    // timeout colour, while 19/20 = exactly 95% gets the available colour. 115/144 = 79.861% shows
    // as "79.9%" with the failed colour.
    const Case cases[] = {
        {"full.example", 20, 20, "100.0%", listcolours::available()},
        {"ninety-five.example", 19, 20, "95.0%", listcolours::available()},
        {"almost.example", 113, 119, "95.0%", listcolours::timeout()},  // 94.958: shown rounded
        {"poor.example", 115, 144, "79.9%", listcolours::failed()},     // 79.861
    };
    const std::int64_t now = std::time(nullptr);
    for (const Case& c : cases) {
        // Disabled, so no probe adds to the figures; uptimes show all the same.
        add(target(c.host, {service("Ping", Protocol::ICMP, 0)}, "", false));
        for (int i = 0; i < c.total; ++i) {
            ScanResult r = result(c.host, "Ping",
                                  i < c.available ? ProbeStatus::Available : ProbeStatus::Timeout);
            // Results are stored one second apart, starting a minute in the past, so they are all
            // in the database before the window opens.
            r.scanned_at = now - 60 - i;
            database->saveScanResult(r);
        }
    }
    add(target("nothing.example", {service("Ping", Protocol::ICMP, 0)}, "", false));
    settings->setUptimeMode(1);
    open();
    // Uptime figures are loaded in the background, so the test waits until loading is over before
    // reading the cells.
    ASSERT_TRUE(WaitFor([&] { return !window->uptimeLoading(); }, std::chrono::seconds(10)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(cell(c.host, tr("main.col_uptime")), c.text);
        EXPECT_EQ(background(c.host, tr("main.col_uptime")), c.colour);
    }
    // A host with no stored results shows not-available, not 0%.
    EXPECT_EQ(cell("nothing.example", tr("main.col_uptime")), tr("common.not_available"));
}

TEST_F(MainWindowListGui, ColumnOneHundredTwentyEightWrapsToTheFirstStripe)
{
    // 500 services give 502 columns: host name, IP address and one per service.
    std::vector<Service> many;
    for (int i = 0; i < 500; ++i)
        many.push_back(service("S" + std::to_string(i), Protocol::TCP, static_cast<std::uint16_t>(1000 + i)));
    // A 255-character host name must be shown whole in column 0.
    const std::string longName(255, 'x');
    add(target(longName, many));
    settings->setThemeColorsOnly(true);  // stripes only, no result colours
    // A non-ASCII host name given as UTF-8 bytes; the check below compares it through FromUTF8 so
    // both sides are decoded the same way.
    add(target("\xC3\xBC" "ber-gr\xC3\xB6\xC3\x9F" "e.example", {service("S1", Protocol::TCP, 1001)}));
    open();
    EXPECT_EQ(rows().GetColumnCount(), 502u);
    // Stripes repeat every 128 columns, so column 128 takes column 0's colour.
    EXPECT_EQ(rows().GetCellBackgroundColour(0, 128), rows().GetCellBackgroundColour(0, 0));
    EXPECT_EQ(rows().GetCellText(0, 0), wxString(longName));
    EXPECT_EQ(rows().GetCellText(1, 0),
              wxString::FromUTF8("\xC3\xBC" "ber-gr\xC3\xB6\xC3\x9F" "e.example"));
    // Grabbing the client area forces a full paint of the very wide list; the check is only that
    // painting completes.
    testsupport::GrabClientArea(window->list());  // paints without trouble
}
