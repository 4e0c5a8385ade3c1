// Finding hosts in the main window: natural order, the search field, type-
// ahead, the "problems only" filter, the summary in the status bar, the hint
// of an empty list and of a selected group header, and the list's state after
// a restart and after loading a configuration.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "controls/beveled_panel.h"
#include "core/text_format.h"
#include "tests/support/gui_modal.h"
#include "tests/support/program_files_at.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/add_target_window.h"
#include "ui/command_ids.h"
#include "ui/list_colours.h"
#include "ui/status_summary.h"

using namespace uitest;
using testsupport::ModalAnswerer;
using testsupport::Pump;
using testsupport::WaitFor;

namespace {

// Adds the helpers the find tests share: a fixed set of hosts, the host names the list shows,
// simulated typing and clicking, the problems filter switched through its menu command, and a
// scripted outage of one service.
class MainWindowFindGui : public MainWindowFixture {
protected:
    /// Hosts of two groups and none, each with ping and SSH.
    void addHosts()
    {
        // Every grouped and ungrouped host except db1 gets these two services, so the first pass
        // leaves each of them with two available results.
        const std::vector<Service> both = {service("ICMP Ping", Protocol::ICMP, 0), service("SSH", Protocol::TCP, 22)};
        // The web hosts are added as web10, web2, web1, so the test can only see web1, web2, web10
        // through natural sorting. Insertion order or plain string order (web1, web10, web2) would
        // both fail.
        for (const char* host : {"web10", "web2", "web1"})
            targets->addTarget(target(host, both, "Web"));
        // db1 is the only host in "Data" and the only one with PostgreSQL, so the search cases for
        // description, group and service name each expect db1 alone.
        Target db = target("db1", {service("PostgreSQL", Protocol::TCP, 5432)}, "Data");
        db.description = "orders database";
        targets->addTarget(db);
        targets->addTarget(target("10.0.0.10", both));
        targets->addTarget(target("10.0.0.9", both));
    }

    /// The host names shown, without the group headers.
    std::vector<wxString> hostsShown()
    {
        std::vector<wxString> out;
        // Rows whose entry in rowTargets() is negative are skipped; that is how group header rows
        // are left out here.
        for (unsigned r = 0; r < rows().GetRowCount(); ++r)
            if (window->rowTargets()[r] >= 0)
                out.push_back(rows().GetCellText(r, 0));
        return out;
    }

    /// Types into the window under the pointer, as a person would.
    void typeInto(wxWindow* target, const wxString& text)
    {
        wxUIActionSimulator sim;
        // The pointer is moved over the window before focusing it, and the pumps let focus settle
        // before typing and let the typed keys be handled before the caller reads the list.
        sim.MouseMove(target->GetScreenPosition() + wxPoint(5, 5));
        target->SetFocus();
        Pump(std::chrono::milliseconds(50));
        sim.Text(text.utf8_string().c_str());
        Pump(std::chrono::milliseconds(50));
    }

    void click(wxWindow* on, const wxPoint& at)
    {
        wxUIActionSimulator sim;
        // The point is in the window's client coordinates, so it is converted to screen
        // coordinates for the simulator.
        sim.MouseMove(on->ClientToScreen(at));
        Pump(std::chrono::milliseconds(30));
        sim.MouseClick();
        Pump(std::chrono::milliseconds(50));
    }

    void clickSummaryPart(HostState state)
    {
        // An empty rectangle means the summary draws no part for this state. The ASSERT then
        // returns from this helper only, and the calling test goes on.
        const wxRect part = window->summary()->partRect(state);
        ASSERT_FALSE(part.IsEmpty());
        // Clicks the middle of the part, away from the separators around it.
        click(window->summary(), wxPoint(part.x + part.width / 2, part.y + part.height / 2));
    }

    void problemsOnly(bool on)
    {
        wxCommandEvent event(wxEVT_MENU, cmd::ProblemsOnly);
        // The int carries the new checked state, as for a checkable menu item. ProcessEvent
        // handles the event before returning, so the list is already filtered afterwards.
        event.SetInt(on ? 1 : 0);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    void outage(const std::string& host, const std::string& service)
    {
        // Feeds one timed-out result straight to the window, bypassing the scheduler.
        window->applyResults({result(host, service, ProbeStatus::Timeout)});
    }
};

TEST_F(MainWindowFindGui, HostsAndGroupsComeInNaturalOrder)
{
    addHosts();
    open();
    // Groups come in natural order with their headers in column zero, and the ungrouped header
    // comes last.
    EXPECT_EQ(columnZero(), (std::vector<wxString>{"Data", "db1", "Web", "web1", "web2", "web10",
                                                   tr("target.group_ungrouped"), "10.0.0.9", "10.0.0.10"}));
    // Sorting by name, descending, then ascending again: natural both ways.
    rows().SetSort(0, 2);
    // SetSort is called on the data source directly, so the window is told of the sort by hand.
    // Column 0 with 2 sorts descending: hosts reverse within each group, but the groups themselves
    // keep the order Data, Web, ungrouped.
    window->onListSorted();
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"db1", "web10", "web2", "web1", "10.0.0.10", "10.0.0.9"}));
    // The descending order must hold after the rows are built again.
    window->resetList(true);  // the order survives a rebuild
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"db1", "web10", "web2", "web1", "10.0.0.10", "10.0.0.9"}));
}

// The store holds the hosts as added during a session and as stored after a
// restart: rows and service columns read the same either way.
TEST_F(MainWindowFindGui, RowsAndServiceColumnsKeepTheirOrderAcrossARestart)
{
    targets->addTarget(target("zeta", {service("SSH", Protocol::TCP, 22), service("HTTP", Protocol::TCP, 80)}));
    targets->addTarget(target("alpha", {service("DNS", Protocol::UDP, 53)}));
    // Added as zeta, alpha, mu, and HTTP is shared by two hosts, so both the row order and the
    // service columns have something to keep.
    targets->addTarget(target("mu", {service("HTTP", Protocol::TCP, 80), service("NTP", Protocol::UDP, 123)}));
    open();
    const std::vector<wxString> rowsBefore = columnZero();
    std::vector<wxString> columnsBefore;
    for (unsigned c = 0; c < rows().GetColumnCount(); ++c)
        columnsBefore.push_back(rows().GetColumnTitle(c));
    close();

    // A fresh store on the same database reads only what was stored, as a new start would. It
    // replaces the fixture's store, so the next open() uses it.
    targets = std::make_shared<TargetStore>(database);  // as the next start reads them
    open();
    EXPECT_EQ(columnZero(), rowsBefore);
    std::vector<wxString> columnsAfter;
    for (unsigned c = 0; c < rows().GetColumnCount(); ++c)
        columnsAfter.push_back(rows().GetColumnTitle(c));
    EXPECT_EQ(columnsAfter, columnsBefore);
    // No host has a group here, so no header row appears, and the names read sorted rather than in
    // insertion order.
    EXPECT_EQ(rowsBefore, (std::vector<wxString>{"alpha", "mu", "zeta"}));
}

TEST_F(MainWindowFindGui, TypingInTheSearchFieldFiltersAsOneTypesAndEscapeClears)
{
    addHosts();
    open();
    // With the scheduler stopped, no new pass can change the rows between a keystroke and the
    // check.
    quietScheduler();
    wxUIActionSimulator sim;
    sim.MouseMove(window->list()->GetScreenPosition() + wxPoint(5, 5));
    window->list()->SetFocus();
    // Ctrl+F is pressed while the list has the focus; it must move the focus to the search field.
    sim.Char('f', wxMOD_CONTROL);
    // The focus may also land on a child window of the search control, so that case counts too.
    ASSERT_TRUE(WaitFor([&] { return window->searchField()->HasFocus() ||
                                     wxWindow::FindFocus() == window->searchField() ||
                                     (wxWindow::FindFocus() && wxWindow::FindFocus()->GetParent() == window->searchField()); }));

    typeInto(window->searchField(), "web");
    // Filtering follows the keystrokes asynchronously, hence the wait rather than a direct check.
    EXPECT_TRUE(WaitFor([&] { return hostsShown().size() == 3; }));
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"web1", "web2", "web10"}));
    // Three of the six hosts match "web".
    EXPECT_EQ(window->matchCount()->GetLabel(), textformat::formatText("main.match_count", 3, 6));
    // Groups without a match leave the list; the one with matches keeps its header.
    EXPECT_EQ(columnZero().front(), "Web");

    // The search field still has the focus, so this appends to make "web1", which matches web1 and
    // web10.
    sim.Text("1");  // "web1": web1 and web10
    EXPECT_TRUE(WaitFor([&] { return hostsShown().size() == 2; }));

    // Escape must clear both the field and the match count, bringing back all six hosts.
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return hostsShown().size() == 6; }));
    EXPECT_TRUE(window->searchField()->GetValue().empty());
    EXPECT_TRUE(window->matchCount()->GetLabel().empty());

    // Description, group, service name and address count too, without regard to case.
    struct Case {
        const char* text;
        std::vector<wxString> hosts;
    };
    for (const Case& c : {Case{"ORDERS", {"db1"}}, Case{"data", {"db1"}}, Case{"postgres", {"db1"}},
                          Case{"10.0.0.1", {"10.0.0.10"}}, Case{"nothing-like-it", {}}}) {
        // setSearchText filters at once, so no wait is needed here.
        window->setSearchText(c.text);
        EXPECT_EQ(hostsShown(), c.hosts) << c.text;
    }
    EXPECT_EQ(window->matchCount()->GetLabel(), tr("main.no_match"));
    // A rebuild (after adding a host, say) keeps the filter.
    window->setSearchText("web");
    window->resetList(true);
    EXPECT_EQ(hostsShown().size(), 3u);
}

TEST_F(MainWindowFindGui, TypeAheadInTheListJumpsToTheNextHost)
{
    addHosts();
    open();
    quietScheduler();
    // Returns the column-zero text of the selected row, or an empty string when nothing is
    // selected.
    auto selected = [&] {
        const int row = window->list()->GetSelectedRow();
        return row < 0 ? wxString() : rows().GetCellText(static_cast<unsigned>(row), 0);
    };
    typeInto(window->list(), "w");
    // The first host starting with "w" in the list's natural order.
    EXPECT_EQ(selected(), "web1");
    typeInto(window->list(), "w");  // the same letter again: the next one
    EXPECT_EQ(selected(), "web2");
    Pump(std::chrono::milliseconds(1100));  // a pause starts a new name
    // After the pause, the first "w" moves on from web2 to web10, and the longer prefix "web2"
    // then comes back to web2.
    typeInto(window->list(), "web2");          // "w" goes on to web10, "web2" back round to web2
    EXPECT_EQ(selected(), "web2");
    Pump(std::chrono::milliseconds(1100));
    // Uppercase "D" still finds db1, so type-ahead ignores case.
    typeInto(window->list(), "D");
    EXPECT_EQ(selected(), "db1");
}

TEST_F(MainWindowFindGui, ProblemsOnlyFollowsAScriptedOutageAndHeadersCountTheDown)
{
    addHosts();
    open();
    quietScheduler();
    problemsOnly(true);
    // Right after the first pass every service has answered, so the filter leaves no host.
    EXPECT_TRUE(hostsShown().empty());  // every host answered
    // The menu item and the toolbar toggle must both follow the command.
    EXPECT_TRUE(window->GetMenuBar()->IsChecked(cmd::ProblemsOnly));
    EXPECT_TRUE(window->GetToolBar()->GetToolState(cmd::ProblemsOnly));

    outage("web2", "SSH");
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"web2"}));
    // The Web header shows, in the address column, that one of its three hosts is down.
    EXPECT_EQ(cell("Web", tr("main.col_ip_address")), textformat::formatText("main.group_down", 1, 3));
    outage("10.0.0.9", "ICMP Ping");
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"web2", "10.0.0.9"}));

    // A slow answer counts; so does a certificate that ends soon.
    ScanResult slow = result("db1", "PostgreSQL", ProbeStatus::Available, 900);
    slow.slow = true;
    window->applyResults({slow});
    // db1 comes first because Data is the first group.
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"db1", "web2", "10.0.0.9"}));

    // Recovery takes the host out; a rebuild keeps the filter.
    window->applyResults({result("web2", "SSH", ProbeStatus::Available, 3)});
    // The rebuild runs after web2 recovers, so it must both drop web2 and keep the filter on.
    window->resetList(false);
    EXPECT_EQ(hostsShown(), (std::vector<wxString>{"db1", "10.0.0.9"}));

    problemsOnly(false);
    EXPECT_EQ(hostsShown().size(), 6u);
    // With the filter off, the header goes back to counting its three hosts.
    EXPECT_EQ(cell("Web", tr("main.col_ip_address")), textformat::formatText("main.group_hosts", 3));
}

// A filter or a sort only changes which rows show: rows left out meanwhile
// must show what a list built afresh shows (texts, stripes, result colours).
TEST_F(MainWindowFindGui, RowsLeftOutByAFilterShowWhatARebuildShows)
{
    addHosts();
    open();
    quietScheduler();
    using Cells = std::vector<std::tuple<wxString, wxColour, wxColour>>;
    // Collects the text, background and text colour of every cell, row by row, so that stripes and
    // result colours are compared along with the text.
    auto cells = [&] {
        Cells out;
        for (unsigned r = 0; r < rows().GetRowCount(); ++r)
            for (unsigned c = 0; c < rows().GetColumnCount(); ++c)
                out.emplace_back(rows().GetCellText(r, c), rows().GetCellBackgroundColour(r, c),
                                 rows().GetCellTextColour(r, c));
        return out;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"results for hosts the filter leaves out",
         [&] {
             window->setSearchText("web");
             window->applyResults({result("db1", "PostgreSQL", ProbeStatus::Timeout),
                                   result("10.0.0.9", "SSH", ProbeStatus::Available, 77),
                                   result("web2", "SSH", ProbeStatus::Available, 5)});
             window->setSearchText("");
         }},
        {"every other row left out and shown again",
         [&] {
             window->setSearchText("web1");
             window->setSearchText("");
         }},
        {"problems only, then a sort by address",
         [&] {
             // Here the filter is switched through the window's method, not the menu command. Then
             // column 1 is sorted descending.
             window->setProblemsOnly(true);
             window->applyResults({result("web1", "SSH", ProbeStatus::Timeout)});
             window->setProblemsOnly(false);
             window->listSource().SetSort(1, 2);
             window->onListSorted();
         }},
        {"a filter that keeps some hosts of each group",
         [&] {
             window->applyResults({result("web10", "ICMP Ping", ProbeStatus::Available, 12)});
             // "1" keeps web1, web10, db1 and both addresses, but leaves out web2.
             window->setSearchText("1");
         }},
    };
    // The steps run in sequence on the same window, so each one starts from the state the previous
    // one left.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Cells arranged = cells();
        window->resetList(false);
        // Whatever the step left on screen must equal what resetList(false) builds afresh.
        EXPECT_EQ(arranged, cells());
    }
}

TEST_F(MainWindowFindGui, SummaryCountsHostsAndItsPartsFilterWhenClicked)
{
    addHosts();
    // A disabled host with no group, counted as paused.
    Target off = target("spare", {service("SSH", Protocol::TCP, 22)}, "", false);
    targets->addTarget(off);
    open();
    quietScheduler();
    outage("web10", "SSH");
    ScanResult slow = result("db1", "PostgreSQL", ProbeStatus::Available, 900);
    slow.slow = true;
    window->applyResults({slow});
    const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
    EXPECT_EQ(window->summary()->text(), textformat::formatText("summary.up", 4) + dot +
                                             textformat::formatText("summary.down", 1) + dot +
                                             textformat::formatText("summary.slow", 1) + dot +
                                             textformat::formatText("summary.paused", 1));
    // The summary sits inside the status bar, in sight.
    const wxRect bar = window->GetStatusBar()->GetClientRect();
    // The status bar's client rectangle and the summary's rectangle share the status bar's
    // coordinates. The x position is printed when the check fails.
    EXPECT_TRUE(bar.Contains(window->summary()->GetRect())) << window->summary()->GetRect().x;

    clickSummaryPart(HostState::Down);
    EXPECT_TRUE(WaitFor([&] { return hostsShown() == std::vector<wxString>{"web10"}; }));
    clickSummaryPart(HostState::Paused);
    // Disabled hosts carry a suffix after their name, hence StartsWith.
    EXPECT_TRUE(WaitFor([&] { return hostsShown().size() == 1 && hostsShown()[0].StartsWith("spare"); }));
    // Clicking the part that is already active clears the filter, bringing back all seven hosts.
    clickSummaryPart(HostState::Paused);  // again: every host
    EXPECT_TRUE(WaitFor([&] { return hostsShown().size() == 7; }));
}

TEST_F(MainWindowFindGui, AnEmptyListSaysHowToBeginAndCtrlNAddsAHost)
{
    open();
    // With no hosts, the hint replaces the list. open() does not wait for a first pass, since
    // nothing is probed.
    EXPECT_TRUE(window->emptyHint()->IsShown());
    EXPECT_FALSE(window->list()->IsShown());
    EXPECT_EQ(window->emptyHint()->GetLabel(), tr("main.empty_hint"));

    ModalAnswerer answers;
    bool sawAddDialog = false;
    // Records whether the dialog that opens is the add-host window, and cancels it so the test
    // goes on.
    answers.act([&](wxDialog& dialog) {
        sawAddDialog = dynamic_cast<AddTargetWindow*>(&dialog) != nullptr;
        return wxID_CANCEL;
    });
    wxUIActionSimulator sim;
    sim.MouseMove(window->GetScreenPosition() + wxPoint(40, 120));
    // Focus goes to the hint, and the frame is raised so that the simulated Ctrl+N reaches this
    // window.
    window->emptyHint()->SetFocus();
    window->Raise();
    Pump(std::chrono::milliseconds(50));
    sim.Char('n', wxMOD_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return sawAddDialog; }));

    targets->addTarget(target("first.example", {service("SSH", Protocol::TCP, 22)}));
    // Once there is a host, the rebuild shows the list instead of the hint.
    window->resetList(true);
    EXPECT_FALSE(window->emptyHint()->IsShown());
    EXPECT_TRUE(window->list()->IsShown());
}

TEST_F(MainWindowFindGui, AGroupHeaderSelectedSaysWhyHostCommandsAreUnavailable)
{
    addHosts();
    open();
    quietScheduler();
    // Header rows are selected by an id made of a fixed marker followed by the group name.
    ASSERT_TRUE(window->list()->SelectRowById(wxString("\x01group\x01") + "Web"));
    Pump(std::chrono::milliseconds(50));
    EXPECT_EQ(status(0), tr("main.header_selected_hint"));
    EXPECT_EQ(window->GetToolBar()->GetToolShortHelp(cmd::EditHost), tr("main.header_cannot_edit"));
    EXPECT_EQ(window->GetToolBar()->GetToolShortHelp(cmd::DeleteHost), tr("main.header_cannot_delete"));
    {
        ModalAnswerer answers;
        // Asking for statistics with a header selected must raise exactly one message, explaining
        // why.
        command(cmd::ViewStatistics);
        ASSERT_EQ(answers.messages().size(), 1u);
        EXPECT_EQ(answers.messages()[0], tr("main.header_selected_command"));
    }
    ASSERT_TRUE(window->list()->SelectRowById("web1"));
    Pump(std::chrono::milliseconds(50));
    // Selecting a host brings back the normal status text and tool help.
    EXPECT_NE(status(0), tr("main.header_selected_hint"));
    EXPECT_EQ(window->GetToolBar()->GetToolShortHelp(cmd::EditHost), tr("toolbar.edit_host_help"));
}

TEST_F(MainWindowFindGui, ALoadedConfigurationShowsTheRunningColoursAtOnce)
{
    targets->addTarget(target("old.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    const std::string file = dir / "config.json";
    std::ofstream(file) << R"({"version": 1,
      "services": [{"name": "SSH", "protocol": "TCP", "port": 22}],
      "targets": [{"hostname": "a.example", "ipAddress": "10.0.0.1",
                   "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]}]})";
    ModalAnswerer answers;
    // Every question asked while loading gets a yes.
    answers.answer(wxYES);
    window->loadConfigurationFile(wxString::FromUTF8(file));
    ASSERT_FALSE(window->isPaused());
    const Theme& theme = themes->current();
    // The host name cell must already have the theme's first stripe colour, without waiting for a
    // pass.
    EXPECT_EQ(background("a.example", tr("main.col_host_name")), listcolours::stripe(theme.rowColour(), 0));
    EXPECT_FALSE(status(0).empty());
    EXPECT_NE(status(0), tr("main.status_stopped"));
    // Either no banner text is set or the banner is hidden.
    EXPECT_TRUE(window->bannerText()->GetLabel().empty() || !window->banner()->IsShown());
}

} // namespace

namespace {

class MainWindowFindScreens : public MainWindowFixture {
protected:
    // Unlike the helper in MainWindowFindGui, this one sets no event object on the event.
    void problemsOnly(bool on)
    {
        wxCommandEvent event(wxEVT_MENU, cmd::ProblemsOnly);
        event.SetInt(on ? 1 : 0);
        window->GetEventHandler()->ProcessEvent(event);
    }
};

// The frame as the X server shows it, menus, toolbar and status bar included
// (ImageMagick's "import"; nothing when that is not installed).
void saveFrame(wxWindow* frame, const std::string& name)
{
    frame->Raise();
    frame->Refresh();
    frame->Update();
    // Raising, repainting and a 400 ms pump give the frame time to be drawn before the screen is
    // read.
    Pump(std::chrono::milliseconds(400));
    const double scale = frame->GetContentScaleFactor();
    const wxRect r = frame->GetScreenRect();
    // Converts window coordinates to physical pixels: at a scale of 2, a width of 1000 becomes
    // "2000".
    const auto px = [scale](int v) { return std::to_string(static_cast<int>(v * scale)); };
    const std::string dir = std::string(TV_BIN_DIR) + "/../tests/screenshots";
    std::filesystem::create_directories(dir);
    // Grabs the whole root window and crops it to the frame with the geometry WIDTHxHEIGHT+X+Y.
    const std::string command = "import -window root -crop " + px(r.width) + "x" + px(r.height) + "+" +
                                px(r.x) + "+" + px(r.y) + " " + dir + "/" + name + ".png";
    // A non-zero exit records a failure showing the command, and the remaining pictures are still
    // taken.
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << command;
}

} // namespace

// Not a check: pictures of the window with 5 and with 1,000 hosts, an outage
// in progress, the problems filter, a search and the empty list, at the size
// of a 1280x720 screen. Run with --gtest_also_run_disabled_tests (add
// GTK_THEME=Adwaita:dark or GDK_SCALE=2 to the environment for the others).
TEST_F(MainWindowFindScreens, DISABLED_FiveAndAThousandHosts)
{
    testsupport::ProgramFilesAt artwork;  // the real pictures
    // The optional suffix keeps runs with another theme or scale from overwriting each other's
    // pictures.
    const char* suffix = std::getenv("SHOT_SUFFIX") ? std::getenv("SHOT_SUFFIX") : "";
    open();
    // 1000 by 600 in device-independent pixels, scaled to the display.
    window->SetSize(window->FromDIP(wxSize(1000, 600)));
    saveFrame(window, std::string("find-empty") + suffix);
    // The window is closed after each picture so that the next open() builds it from the hosts
    // added since.
    close();

    const std::vector<Service> services = {service("ICMP Ping", Protocol::ICMP, 0), service("SSH", Protocol::TCP, 22),
                                           service("HTTPS", Protocol::HTTPS, 443)};
    for (const char* host : {"web10.example.net", "web2.example.net", "web1.example.net"})
        targets->addTarget(target(host, services, "Web"));
    targets->addTarget(target("db1.example.net", {service("ICMP Ping", Protocol::ICMP, 0)}, "Data"));
    targets->addTarget(target("10.0.0.10", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    window->SetSize(window->FromDIP(wxSize(1000, 600)));
    window->applyResults({result("web2.example.net", "SSH", ProbeStatus::Timeout)});
    // The Web header is selected for the picture; afterwards a host is selected instead.
    window->list()->SelectRowById(wxString("\x01group\x01") + "Web");
    saveFrame(window, std::string("find-5-hosts") + suffix);
    window->list()->SelectRowById("web1.example.net");
    close();

    std::vector<Target> many;
    // These 995 hosts plus the five above make 1,000. i % 12 spreads them over twelve rack groups,
    // and the address uses i / 256 and i % 256, so i = 300 gives host300.rack0.example at
    // 10.1.1.44.
    for (int i = 0; i < 995; ++i) {
        Target t = target("host" + std::to_string(i) + ".rack" + std::to_string(i % 12) + ".example", services,
                          "rack" + std::to_string(i % 12));
        t.ipAddress = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        many.push_back(t);
    }
    targets->addTargets(many);
    open();
    window->SetSize(window->FromDIP(wxSize(1000, 600)));
    // Both hosts are in rack5 (17 % 12 and 29 % 12 are both 5), so one group shows two problems.
    window->applyResults({result("host17.rack5.example", "SSH", ProbeStatus::Timeout),
                          result("host29.rack5.example", "ICMP Ping", ProbeStatus::Timeout)});
    saveFrame(window, std::string("find-1000-hosts") + suffix);
    problemsOnly(true);
    saveFrame(window, std::string("find-1000-problems") + suffix);
    problemsOnly(false);
    // By name this matches host12 and host120 to host129.
    window->setSearchText("host12");
    saveFrame(window, std::string("find-1000-search") + suffix);
}
