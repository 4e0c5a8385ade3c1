// The main window as a whole: start-up texts, pausing and resuming, scans of
// loopback services, the configuration file, language and theme switching,
// and the questions it asks.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <sqlite3.h>

#include "controls/beveled_panel.h"
#include "core/text_format.h"
#include "tests/support/gui_modal.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_udp_server.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"
#include "ui/host_statistics_window.h"
#include "ui/list_colours.h"

using namespace uitest;
using testsupport::ModalAnswerer;
using testsupport::WaitFor;

namespace {

// The tests below drive the window through the fixture's helpers (open, command, status, cell,
// background, rows, columnZero) and its shared targets, settings and database objects, which each
// test fills before calling open().
class MainWindowGui : public MainWindowFixture {};

// Writes the text byte for byte in binary mode, so nothing is translated on the way. A path that
// cannot be opened writes nothing and reports nothing, so a test only learns of it from what the
// window says afterwards.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string hostNames(const TargetStore& store)
{
    std::string out;
    const TargetStore::Targets current = store.targets();
    for (const Target& t : *current)
        out += (out.empty() ? "" : ",") + t.hostname;
    return out;
}

} // namespace

// A fresh window is running. Status field 0 is idle and field 1, the last-scan field, stays empty
// until a pass has finished. The paused banner is hidden and the menu bar has four menus.
TEST_F(MainWindowGui, StartsRunningWithIdleStatusAndNoLastScan)
{
    open();
    EXPECT_FALSE(window->isPaused());
    EXPECT_EQ(status(0), tr("main.status_idle"));
    EXPECT_EQ(status(1), wxString());
    EXPECT_EQ(window->GetTitle(), tr("app.window_title"));
    EXPECT_FALSE(window->banner()->IsShown());
    // The count is tied to the menu bar layout: the language test below also finds the View menu
    // by index 2.
    EXPECT_EQ(window->GetMenuBar()->GetMenuCount(), 4u);
}

TEST_F(MainWindowGui, PausingShowsBannerTitleStatusAndStartTool)
{
    open();
    // StartStop toggles, so one command from the running state pauses.
    command(cmd::StartStop);
    ASSERT_TRUE(window->isPaused());
    EXPECT_TRUE(window->banner()->IsShown());
    // The no-data wording applies because no pass finished before the pause; the loopback scan
    // test expects a different label once a pass has completed.
    EXPECT_EQ(window->bannerText()->GetLabel(), tr("main.paused_banner_no_data"));
    EXPECT_EQ(window->GetTitle(),
              wxString::Format(tr("main.title_paused"), tr("app.window_title")));
    // The paused text replaces "stopped" at once.
    EXPECT_EQ(status(0), tr("main.status_paused_no_data"));
    // While paused, Scan Now is disabled and the StartStop tool's help text offers to start.
    EXPECT_FALSE(window->GetToolBar()->GetToolEnabled(cmd::ScanNow));
    EXPECT_EQ(window->GetToolBar()->GetToolShortHelp(cmd::StartStop), tr("toolbar.start_help"));
    EXPECT_EQ(window->iconState(), IconState::Paused);

    // The banner's button resumes.
    wxCommandEvent click(wxEVT_BUTTON, cmd::Resume);
    // The banner button's click is sent as a wxEVT_BUTTON with the Resume id through the window's
    // own handler, the route a real click takes, so the Resume handling runs without a pointer.
    window->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(window->isPaused());
    EXPECT_FALSE(window->banner()->IsShown());
    EXPECT_EQ(window->GetTitle(), tr("app.window_title"));
    EXPECT_TRUE(window->GetToolBar()->GetToolEnabled(cmd::ScanNow));
}

TEST_F(MainWindowGui, ScansLoopbackServicesIntoColouredCells)
{
    // Three real loopback endpoints: a TCP server the probe reaches (its cell shows a latency), a
    // closed TCP port that refuses, and a UDP server that never answers, so the probe times out.
    net_test::TestTcpServer web(net_test::holdSilently());
    net_test::ClosedTcpPort closed;
    net_test::TestUdpServer quiet(net_test::TestUdpServer::Mode::Silent);
    // With alarms raised once and only on timeouts, Quiet alarms and gets the alarm colour, Closed
    // keeps the plain failed colour, and exactly one alarm is counted.
    settings->setAlarmMode(kAlarmOnce);
    // Only the timeout alarms here; a stopped service alarming is tested on its own.
    settings->setAlarmOn(kAlarmOnTimeouts);
    open(realSensor());
    // A short probe timeout keeps the silent service from taking seconds.
    ScanScheduler& scheduler = *window->scheduler();
    // The scheduler is stopped while the timeout and the hosts change, then restarted after
    // resetList. This way the first pass already uses 300 ms and the new service columns exist
    // before any result arrives.
    scheduler.stop();
    scheduler.setProbeTimeoutMs(300);
    targets->addTarget(target(
        "127.0.0.1", {service("Web", Protocol::TCP, web.port()),
                      service("Closed", Protocol::TCP, closed.port()),
                      service("Quiet", Protocol::UDP, quiet.port())}));
    window->resetList(true);
    scheduler.start();

    const wxString notAvailable = tr("common.not_available");
    // Waits until none of the three cells reads not-available and the last-scan field is filled,
    // i.e. a whole pass has ended; 15 s leaves room for slow machines.
    ASSERT_TRUE(WaitFor(
        [&] {
            return cell("127.0.0.1", "Web") != notAvailable &&
                   cell("127.0.0.1", "Closed") != notAvailable &&
                   cell("127.0.0.1", "Quiet") != notAvailable && !status(1).empty();
        },
        std::chrono::seconds(15)));
    EXPECT_TRUE(cell("127.0.0.1", "Web").EndsWith(" ms")) << cell("127.0.0.1", "Web");
    EXPECT_EQ(cell("127.0.0.1", "Closed"), tr("probe.refused"));
    EXPECT_EQ(cell("127.0.0.1", "Quiet"), tr("probe.timeout"));
    EXPECT_EQ(background("127.0.0.1", "Web"), listcolours::available());
    EXPECT_EQ(background("127.0.0.1", "Closed"), listcolours::failed());
    EXPECT_EQ(background("127.0.0.1", "Quiet"), listcolours::alarming());
    EXPECT_EQ(status(0), tr("main.status_idle"));
    // The format string is matched only up to its first '%', because the rest is filled with a
    // time that changes from run to run; for a format like "X %s" the field must start with "X ".
    EXPECT_TRUE(status(1).StartsWith(tr("main.status_last_scan").BeforeFirst('%')));
    // Some-failing because one service answered and two did not.
    EXPECT_EQ(window->iconState(), IconState::SomeFailing);
    EXPECT_EQ(window->alarmsRaised(), 1);

    // Stopping waits for probes in flight, which end within one timeout.
    const auto before = std::chrono::steady_clock::now();
    // Pausing has to return within the scheduler's default probe timeout. The probes here use 300
    // ms, so waiting for those in flight stays well inside that bound.
    command(cmd::StartStop);
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(ScanScheduler::kProbeTimeoutMs));
    EXPECT_TRUE(window->isPaused());
    // Paused after a completed pass: the banner names the time.
    EXPECT_NE(window->bannerText()->GetLabel(), tr("main.paused_banner_no_data"));
}

// A truncated JSON file, with the replace question answered yes. The second dialog must be the
// error, and the hosts, the database rows, the running scheduler and the list stay as they were.
TEST_F(MainWindowGui, LoadingAnUnreadableFileChangesNothing)
{
    targets->addTarget(target("keep.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    const std::string file = dir / "broken.json";
    writeText(file, "{ \"version\": 1, \"targets\": [ ");
    // seen() lists the dialogs in the order they were shown: here the replace question comes
    // first, then the outcome.
    ModalAnswerer answers;
    answers.answer(wxYES);  // replace everything?
    window->loadConfigurationFile(wxString::FromUTF8(file));
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].title, tr("dialog.error"));
    EXPECT_FALSE(answers.seen()[1].message.empty());
    EXPECT_EQ(hostNames(*targets), "keep.example");
    EXPECT_EQ(database->loadTargets().size(), 1u);
    // Scanning must be running again after a failed load, not left stopped by the attempt.
    EXPECT_TRUE(window->scheduler()->isRunning());
    // rowTargets has one entry per list row, so at least one entry shows that the list was not
    // emptied.
    EXPECT_GE(window->rowTargets().size(), 1u);
}

TEST_F(MainWindowGui, LoadingAFileReplacesHostsAndCatalogueAndCountsWhatWasLoaded)
{
    targets->addTarget(target("old.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    const std::string file = dir / "config.json";
    // The catalogue names two services on TCP 22, and only the first is kept. The report counts 2
    // hosts and 1 service and names the skipped one as "Secure shell (TCP:22)".
    writeText(file, R"({"version": 1,
      "services": [{"name": "SSH", "protocol": "TCP", "port": 22},
                   {"name": "Secure shell", "protocol": "TCP", "port": 22}],
      "targets": [{"hostname": "a.example", "ipAddress": "10.0.0.1", "group": "Lab",
                   "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]},
                  {"hostname": "b.example", "ipAddress": "10.0.0.2",
                   "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]}]})");
    ModalAnswerer answers;
    answers.answer(wxYES);
    window->loadConfigurationFile(wxString::FromUTF8(file));
    // On failure the last dialog's text is printed, which shows what the window complained about.
    ASSERT_EQ(answers.seen().size(), 2u) << answers.seen().back().message;
    // What was loaded is counted; the entry that repeated a port is named.
    EXPECT_EQ(answers.seen()[1].message,
              wxString::Format(tr("config.loaded"), std::size_t{2}, std::size_t{1}) + "\n" +
                  wxString::Format(tr("config.skipped_services"), "Secure shell (TCP:22)"));
    EXPECT_EQ(hostNames(*targets), "a.example,b.example");
    // After the load, the catalogue holds only the first of the two entries that share TCP 22.
    EXPECT_EQ(targets->services()->size(), 1u);  // the duplicate port dropped
    EXPECT_EQ(database->loadTargets().size(), 2u);
    EXPECT_TRUE(window->scheduler()->isRunning());
    // Once any host has a group, ungrouped hosts get a header with the ungrouped label, and it
    // comes after the named groups.
    EXPECT_EQ(columnZero(), (std::vector<wxString>{"Lab", "a.example",
                                                   tr("target.group_ungrouped"), "b.example"}));
}

// The load is cut off part-way by the database, yet hosts, stored targets, catalogue and list must
// all end up exactly as before the load, with scanning restarted.
TEST_F(MainWindowGui, ADatabaseFailureWhileLoadingKeepsEverythingAndRestartsScanning)
{
    targets->addTarget(target("old.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    // Recorded before the load, so the catalogue size can be compared afterwards.
    const std::size_t catalogue = targets->services()->size();
    // The database refuses one of the new hosts part-way through.
    {
        sqlite3* raw = nullptr;
        // Opens the database file in the test directory directly, outside the window, to plant a
        // trigger that aborts any insert of bad.example into targets; good.example, listed first,
        // is accepted.
        ASSERT_EQ(sqlite3_open((dir / "tellurivane.db").c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER refuse BEFORE INSERT ON targets WHEN "
                               "NEW.hostname = 'bad.example' BEGIN SELECT RAISE(ABORT, 'refused "
                               "by test'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before open(), so the window's own connection finds the trigger already in the
        // schema.
        sqlite3_close(raw);
    }
    open();
    const std::string file = dir / "config.json";
    writeText(file, R"({"version": 1,
      "services": [{"name": "SSH", "protocol": "TCP", "port": 22}],
      "targets": [{"hostname": "good.example", "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]},
                  {"hostname": "bad.example", "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]}]})");
    ModalAnswerer answers;
    answers.answer(wxYES);
    window->loadConfigurationFile(wxString::FromUTF8(file));
    ASSERT_EQ(answers.seen().size(), 2u);
    EXPECT_EQ(answers.seen()[1].message, tr("config.store_failed"));
    EXPECT_EQ(hostNames(*targets), "old.example");
    ASSERT_EQ(database->loadTargets().size(), 1u);
    EXPECT_EQ(database->loadTargets()[0].hostname, "old.example");
    EXPECT_EQ(database->loadServices().size(), catalogue);
    EXPECT_TRUE(window->scheduler()->isRunning());
    EXPECT_EQ(columnZero(), (std::vector<wxString>{"old.example"}));
}

// Declining means the file is never read: a missing file would otherwise produce a second, error
// dialog.
TEST_F(MainWindowGui, DecliningTheLoadQuestionReadsNothing)
{
    open();
    ModalAnswerer answers;
    answers.answer(wxNO);
    window->loadConfigurationFile(wxString::FromUTF8(dir / "missing.json"));
    EXPECT_EQ(answers.seen().size(), 1u);  // no error about the missing file
}

// Round trip: save, remove the host, then load the file back. The host returns with its group
// "Web" intact.
TEST_F(MainWindowGui, SavedConfigurationLoadsBackTheSameHosts)
{
    targets->addTarget(
        target("saved.example", {service("HTTP", Protocol::HTTP, 80)}, "Web"));
    open();
    const std::string file = dir / "out.json";
    {
        ModalAnswerer answers;
        window->saveConfigurationFile(wxString::FromUTF8(file));
        // Saving asks no question and shows only the success message.
        ASSERT_EQ(answers.messages(), std::vector<wxString>{tr("config.saved")});
    }
    // Removing the host first makes the load visible; Change::Made confirms the host was there to
    // remove.
    ASSERT_EQ(targets->removeTarget("saved.example"), TargetStore::Change::Made);
    ModalAnswerer answers;
    answers.answer(wxYES);
    window->loadConfigurationFile(wxString::FromUTF8(file));
    EXPECT_EQ(hostNames(*targets), "saved.example");
    EXPECT_EQ((*targets->targets())[0].group, "Web");
}

// Saving into a shared folder (like /tmp) where another user has put a link
// under the chosen name would replace whatever file of ours the link names:
// the window refuses and says why.
TEST_F(MainWindowGui, SavingThroughALinkAnotherUserPlantedIsRefused)
{
    // Only root can give a link to another user with lchown, so the test is skipped for everyone
    // else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a link to another user needs root";
    open();
    const std::string precious = dir / "precious.txt";
    std::ofstream(precious) << "mine";
    const std::string shared = dir / "shared";
    // Sticky and world-writable like /tmp; chmod repeats the mode because mkdir's mode is reduced
    // by the umask.
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/tellurivane_config.json";
    ASSERT_EQ(::symlink(precious.c_str(), link.c_str()), 0);
    // The link now belongs to an id other than the user running the test, which is what makes it
    // another user's link.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

    ModalAnswerer answers;
    window->saveConfigurationFile(wxString::FromUTF8(link));
    // The expected refusal is built from the same text key and the link's path, and the file the
    // link points at must still read "mine".
    EXPECT_EQ(answers.messages(), std::vector<wxString>{textformat::formatText("config.save_foreign_link", link)});
    std::ifstream in(precious);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

TEST_F(MainWindowGui, LanguageSwitchRelabelsMenusToolbarAndList)
{
    // Looks German up by code. Its position in languages() gives its menu id as LanguageFirst plus
    // that index, as the command below relies on.
    const auto& languages = Translations::instance().languages();
    const auto german = std::find_if(languages.begin(), languages.end(),
                                     [](const LanguageInfo& l) { return l.code == "de"; });
    ASSERT_NE(german, languages.end());
    targets->addTarget(target("one.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    command(cmd::LanguageFirst + static_cast<int>(german - languages.begin()));
    // Waits because the switch may only take effect after the command has returned.
    ASSERT_TRUE(WaitFor([] { return Translations::instance().currentLanguage() == "de"; }));
    EXPECT_EQ(settings->language(), "de");
    EXPECT_EQ(window->GetMenuBar()->GetMenuLabel(0), tr("menu.file"));
    EXPECT_EQ(window->GetToolBar()->FindById(cmd::AddHost)->GetLabel(), tr("toolbar.add_host"));
    EXPECT_EQ(rows().GetColumnTitle(0), tr("main.col_host_name"));
    EXPECT_EQ(status(0), tr("main.status_idle"));
    // From here on tr() returns German, so the label checks above compared German texts; this line
    // pins one of them literally.
    EXPECT_EQ(tr("main.col_host_name"), wxString::FromUTF8("Hostname"));
    // The German item is the checked one in the new menu.
    EXPECT_TRUE(window->GetMenuBar()->IsChecked(cmd::LanguageFirst +
                                                static_cast<int>(german - languages.begin())));
}

TEST_F(MainWindowGui, ThemeItemsMapToThemesAndRecolourTheList)
{
    targets->addTarget(target("one.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    struct Case {
        int id;
        int theme;
    };
    // The ids are sent out of order, including a jump to index 4, so each item must select its own
    // theme rather than one relative to the current theme. Cell (0,0) must then take that theme's
    // row colour.
    for (const Case& c : {Case{cmd::ThemeFirst + 2, 2}, Case{cmd::ThemeFirst, 0},
                          Case{cmd::ThemeFirst + 1, 1}, Case{cmd::ThemeFirst + 4, 4}}) {
        command(c.id);
        EXPECT_EQ(themes->currentIndex(), c.theme);
        EXPECT_EQ(settings->theme(), c.theme);
        EXPECT_EQ(rows().GetCellBackgroundColour(0, 0), themes->current().rowColour());
    }
}

TEST_F(MainWindowGui, ExitAsksAndNoKeepsTheWindow)
{
    open();
    ModalAnswerer answers;
    answers.answer(wxNO);
    command(cmd::Exit);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].message, tr("main.confirm_exit"));
    // Runs pending events, so a close that was queued would already have happened before the
    // check.
    testsupport::Pump();
    EXPECT_TRUE(window->IsShown());
}

TEST_F(MainWindowGui, ForcedCloseAsksNothing)
{
    open();
    ModalAnswerer answers;
    // Kept only to compare identities. window is cleared because the frame goes away once wx
    // processes its pending deletion.
    wxWindow* gone = window;
    window->Close(true);
    window = nullptr;
    // A forced Close(true) asks nothing. The frame leaves wxTopLevelWindows only after the event
    // loop has run, hence the wait.
    EXPECT_TRUE(WaitFor([&] {
        return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), gone) ==
               wxTopLevelWindows.end();
    }));
    EXPECT_TRUE(answers.seen().empty());
}

TEST_F(MainWindowGui, CommandsThatNeedATargetSayWhatToSelect)
{
    targets->addTarget(
        target("one.example", {service("ICMP Ping", Protocol::ICMP, 0)}, "Lab"));
    open();
    // An empty id clears the selection.
    window->list()->SelectRowById(wxString());  // the list may select a row when it gets the focus
    {
        ModalAnswerer answers;
        command(cmd::EditHost);
        command(cmd::DeleteHost);
        command(cmd::ToggleMonitoring);
        command(cmd::ViewStatistics);
        // Toggling monitoring and viewing statistics reuse the edit message; only delete has its
        // own.
        EXPECT_EQ(answers.messages(), (std::vector<wxString>{tr("main.select_target_edit"),
                                                             tr("main.select_target_delete"),
                                                             tr("main.select_target_edit"),
                                                             tr("main.select_target_edit")}));
    }
    // Row 0 is the group header: each command says to pick one of its hosts,
    // and none acts.
    window->list()->SelectRowById(rows().GetRowId(0));
    ModalAnswerer answers;
    command(cmd::EditHost);
    command(cmd::DeleteHost);
    command(cmd::ToggleMonitoring);
    command(cmd::ViewStatistics);
    // None of the four commands acts: no statistics window is opened and the host's monitoring
    // stays enabled.
    EXPECT_EQ(answers.messages(), std::vector<wxString>(4, tr("main.header_selected_command")));
    EXPECT_TRUE(std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), [](wxWindow* w) {
        return dynamic_cast<HostStatisticsWindow*>(w) != nullptr;
    }));
    EXPECT_TRUE((*targets->targets())[0].enabled);
}

TEST_F(MainWindowGui, DeleteAsksWithTheHostNameAndRemovesOnYes)
{
    targets->addTarget(target("a.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    targets->addTarget(target("b.example", {service("ICMP Ping", Protocol::ICMP, 0)}));
    open();
    // Selects the row of b.example wherever it lands in the list.
    window->list()->SelectRowById(rows().GetRowId(static_cast<unsigned>(rowOf("b.example"))));
    ModalAnswerer answers;
    answers.answer(wxYES);
    command(cmd::DeleteHost);
    ASSERT_EQ(answers.seen().size(), 1u);
    // The question names the host being deleted, and after yes only a.example is left in both the
    // store and the list.
    EXPECT_EQ(answers.seen()[0].message,
              wxString::Format(tr("main.confirm_delete_target"), "b.example"));
    EXPECT_EQ(hostNames(*targets), "a.example");
    EXPECT_EQ(columnZero(), (std::vector<wxString>{"a.example"}));
}

// 120 language files, l000 to l119, are loaded, and the language submenu holds only 99 of them.
TEST_F(MainWindowGui, TheLanguageMenuHoldsAtMostNinetyNineLanguages)
{
    testsupport::TempDir langs;
    for (int i = 0; i < 120; ++i) {
        char code[8];
        // "l%03d" gives a code such as l007 for i = 7; the widest code, l119, plus the terminator
        // fits in 8 bytes.
        std::snprintf(code, sizeof code, "l%03d", i);
        writeText(langs / (std::string(code) + ".lng"),
                  std::string("_language_name = Language ") + code + "\n");
    }
    // Replaces the languages in the shared Translations instance. The last line reloads the
    // build's lang directory so later tests see the usual set.
    Translations::instance().loadDirectory(langs.path());
    open();
    // Index 2 is the View menu; the language submenu is the one holding the LanguageFirst item.
    wxMenu* view = window->GetMenuBar()->GetMenu(2);
    wxMenu* languages = nullptr;
    for (wxMenuItem* item : view->GetMenuItems())
        if (item->IsSubMenu() && item->GetSubMenu()->FindItem(cmd::LanguageFirst) != nullptr)
            languages = item->GetSubMenu();
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->GetMenuItemCount(), 99u);
    // The first item carries the name from l000's file.
    EXPECT_EQ(languages->FindItem(cmd::LanguageFirst)->GetItemLabelText(), "Language l000");
    close();
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
}
