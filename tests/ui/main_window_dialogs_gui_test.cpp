// The windows the main window opens from its commands: the catalogue, the
// preferences (applied at once), the statistics of the selected host, the log
// window and the about box, each driven through the keyboard and the mouse,
// with the model, the database or the settings checked afterwards.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "controls/gradient_button.h"
#include "core/program_version.h"
#include "core/text_format.h"
#include "tests/support/gui_desktop_tray.h"
#include "tests/support/gui_modal.h"
#include "tests/support/program_files_at.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/about_window.h"
#include "ui/command_ids.h"
#include "ui/edit_service_window.h"
#include "ui/help_file.h"
#include "ui/host_statistics_window.h"
#include "ui/list_colours.h"
#include "ui/log_window.h"
#include "ui/preferences_window.h"

using namespace uitest;
using testsupport::DesktopTray;
using testsupport::ModalAnswerer;
using testsupport::WaitFor;
using namespace std::chrono_literals;

namespace {

// Fixture for the dialog tests. It adds helpers that find open top-level windows of one type, look
// for a TCP service in a list and tell whether the list shows a group header row.
class MainWindowDialogsGui : public MainWindowFixture {
protected:
    // The base TearDown runs first, so these checks see whatever statistics or log windows remain
    // once the fixture has finished with the main window.
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // The modeless windows went with the main window.
        EXPECT_TRUE(open<HostStatisticsWindow>().empty());
        EXPECT_TRUE(open<LogWindow>().empty());
    }

    // Each window in wxTopLevelWindows is filtered by dynamic_cast to the asked type. Windows
    // already being deleted are skipped, because a closed top-level window can stay listed until
    // wx destroys it later. The tests therefore wait for the count to drop rather than reading it
    // straight after Close.
    template <typename W>
    static std::vector<W*> open()
    {
        std::vector<W*> found;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* window = dynamic_cast<W*>(w); window != nullptr && !w->IsBeingDeleted())
                found.push_back(window);
        return found;
    }
    using MainWindowFixture::open;

    // Name, port and protocol must all match, and only TCP entries count. For example, "Proxy" on
    // 8081, as the catalogue test adds it, matches; an ICMP "Ping" never does.
    static bool hasService(const std::vector<Service>& services, const std::string& name,
                           std::uint16_t port)
    {
        return std::any_of(services.begin(), services.end(), [&](const Service& s) {
            return s.name == name && s.port == port && s.protocol == Protocol::TCP;
        });
    }

    // A row whose entry in rowTargets is -1 belongs to no target, and the tests treat such a row
    // as a group header.
    bool hasHeaderRow() const
    {
        const auto& rows = window->rowTargets();
        return std::find(rows.begin(), rows.end(), -1) != rows.end();
    }
};

// Without a window manager the keyboard goes to the window under the pointer.
void pointAt(wxWindow* window)
{
    wxUIActionSimulator().MouseMove(window->GetScreenPosition() + wxPoint(5, 5));
}

// Moves to the middle of the control's client area, converted to screen coordinates, and
// left-clicks there, so the click lands on the control itself rather than its edge.
void clickOn(wxWindow* window)
{
    const wxSize size = window->GetClientSize();
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    sim.MouseClick();
}

} // namespace

// The answer callback is a small state machine. Each call moves step on only after the previous
// action has shown its effect: typed text, then Return, then a stored service, then a second
// stored one. A final step of 4 proves that every stage ran, the keyboard path and the mouse path
// alike.
TEST_F(MainWindowDialogsGui, CatalogueAddsByKeyboardAndMouseAndEscapeCloses)
{
    targets->addTarget(target("a.example", {service("SSH", Protocol::TCP, 22)}));
    open();
    const unsigned rowsBefore = rows().GetRowCount();
    ModalAnswerer answers;
    int step = 0;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<EditServiceWindow&>(d);
        auto* name = static_cast<wxTextCtrl*>(dialog.FindWindow(EditServiceWindow::kNameId));
        auto* port = static_cast<wxSpinCtrl*>(dialog.FindWindow(EditServiceWindow::kPortId));
        wxUIActionSimulator keys;
        switch (step) {
        case 0:
            pointAt(name);
            name->SetFocus();
            // The port is set directly, while the name goes through the simulated keyboard so that
            // typing is exercised.
            port->SetValue(8081);
            keys.Text("Proxy");
            ++step;
            break;
        case 1:
            if (name->GetValue() != "Proxy")
                break;
            keys.Char(WXK_RETURN);  // the default button, Add
            ++step;
            break;
        case 2:
            if (!hasService(*targets->services(), "Proxy", 8081))
                break;
            port->SetValue(8082);
            name->SetValue("Second proxy");
            // The second service goes in through a mouse click on Add rather than the default
            // button, covering both ways of adding.
            clickOn(dialog.FindWindow(EditServiceWindow::kAddId));
            ++step;
            break;
        case 3:
            if (!hasService(*targets->services(), "Second proxy", 8082))
                break;
            pointAt(name);
            keys.Char(WXK_ESCAPE);
            ++step;
            break;
        default: break;
        }
        return ModalAnswerer::kKeepOpen;
    });
    // The command runs the modal catalogue and returns once Escape has closed it, so the checks
    // below see the final state.
    command(cmd::ManageServices);
    EXPECT_EQ(step, 4);
    // Exactly one dialog was seen, so adding did not open another window; no messages means no
    // error box appeared along the way.
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, tr("edit_service.title"));
    EXPECT_TRUE(answers.messages().empty());
    // The services are read back from the database, which shows they were stored and not only held
    // in memory.
    const std::vector<Service> stored = database->loadServices();
    EXPECT_TRUE(hasService(stored, "Proxy", 8081));
    EXPECT_TRUE(hasService(stored, "Second proxy", 8082));
    // The targets keep their own services: the list is as it was.
    EXPECT_EQ(rows().GetRowCount(), rowsBefore);
    EXPECT_EQ((*targets->targets())[0].services.size(), 1u);
}

// The uptime column, the Ping column index, the cell colour, the row height and the font are
// recorded first. The checks after OK can then compare each setting's effect against the list as
// it was before.
TEST_F(MainWindowDialogsGui, PreferencesAreAppliedToTheListAtOnce)
{
    targets->addTarget(
        target("a.example", {service("Ping", Protocol::ICMP, 0)}, "Lab"));
    targets->addTarget(target("b.example", {service("Ping", Protocol::ICMP, 0)}));
    settings->setShowGroups(false);
    open();
    ASSERT_FALSE(hasHeaderRow());
    ASSERT_LT(columnOf(tr("main.col_uptime")), 0);
    const int pingColumn = columnOf("Ping");
    const wxColour statusColour = background("a.example", "Ping");
    const int rowHeight = rows().GetRow(static_cast<unsigned>(rowOf("a.example"))).GetHeight();
    const wxFont font = rows().GetCellFont(static_cast<unsigned>(rowOf("a.example")), 0);

    ModalAnswerer answers;
    int step = 0;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<PreferencesWindow&>(d);
        switch (step) {
        case 0:
            clickOn(dialog.GetShowGroups());
            clickOn(dialog.GetLargeText());
            clickOn(dialog.GetThemeColorsOnly());
            ++step;
            break;
        case 1:
            // This step waits until all three check boxes show the clicks before touching the
            // uptime choice, since the simulated clicks are delivered asynchronously.
            if (!dialog.GetShowGroups()->GetValue() || !dialog.GetLargeText()->GetValue() ||
                !dialog.GetThemeColorsOnly()->GetValue())
                break;
            pointAt(dialog.GetUptimeMode());
            dialog.GetUptimeMode()->SetFocus();
            wxUIActionSimulator().Char(WXK_DOWN);  // "24 hours"
            ++step;
            break;
        case 2:
            if (dialog.GetUptimeMode()->GetSelection() != 1)
                break;
            clickOn(dialog.FindWindow(PreferencesWindow::kOkId));
            ++step;
            break;
        default: break;
        }
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::Preferences);
    // A hard assertion, because every check below depends on OK having been clicked.
    ASSERT_EQ(step, 3);
    EXPECT_TRUE(settings->showGroups());
    EXPECT_TRUE(settings->largeText());
    EXPECT_TRUE(settings->themeColorsOnly());
    EXPECT_EQ(settings->uptimeMode(), 1);

    // Groups: a header row for "Lab" and one for the ungrouped host.
    EXPECT_TRUE(hasHeaderRow());
    // The uptime column stands before the services.
    EXPECT_EQ(columnOf(tr("main.col_uptime")), 2);
    // Inserting the uptime column before the services shifts Ping one place to the right.
    EXPECT_EQ(columnOf("Ping"), pingColumn + 1);
    // Large text: a bigger font and taller rows.
    const auto row = static_cast<unsigned>(rowOf("a.example"));
    EXPECT_GT(rows().GetCellFont(row, 0).GetFractionalPointSize(), font.GetFractionalPointSize());
    EXPECT_GT(rows().GetRow(row).GetHeight(), rowHeight);
    // Theme colours only: the result cell wears the stripe, not its status colour.
    EXPECT_NE(background("a.example", "Ping"), statusColour);
    // The stripe colour depends on the column index as well as the theme's row colour, so the
    // expected value is built from the current Ping column.
    EXPECT_EQ(background("a.example", "Ping"),
              listcolours::stripe(themes->current().rowColour(), columnOf("Ping")));
    // The uptime figure is filled in asynchronously, so the test waits for loading to finish
    // before reading the cell.
    EXPECT_TRUE(WaitFor([&] { return !window->uptimeLoading(); }));
    EXPECT_EQ(cell("a.example", tr("main.col_uptime")), "100.0%");
}

// Hiding to the tray can only be chosen when a tray is there. Another test's
// panel may have taken the session's tray selection and left none behind, so
// these tests bring their own when nobody holds it.
#define NEED_A_TRAY()                                                              \
    if (!DesktopTray::Installed(DesktopTray::Kind::Trayer))                        \
        GTEST_SKIP() << "trayer is not installed";                                 \
    DesktopTray tray(DesktopTray::Kind::Trayer);                                   \
    ASSERT_TRUE(tray.ok()) << tray.problem()

// Both check boxes are changed and then Escape is pressed. Settings, tray icon and the first
// column must all match their state before the dialog opened, so a cancel applies neither change.
TEST_F(MainWindowDialogsGui, PreferencesCancelledWithEscapeChangeNothing)
{
    // The macro declares a local tray that lives until the end of the test.
    NEED_A_TRAY();
    targets->addTarget(
        target("a.example", {service("Ping", Protocol::ICMP, 0)}, "Lab"));
    settings->setShowGroups(false);
    open();
    const std::vector<wxString> before = columnZero();
    ModalAnswerer answers;
    int step = 0;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<PreferencesWindow&>(d);
        if (step == 0) {
            clickOn(dialog.GetShowGroups());
            clickOn(dialog.GetHideToTray());
            ++step;
        } else if (step == 1 && dialog.GetHideToTray()->GetValue()) {
            pointAt(dialog.GetShowGroups());
            wxUIActionSimulator().Char(WXK_ESCAPE);
            ++step;
        }
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::Preferences);
    EXPECT_EQ(step, 2);
    EXPECT_FALSE(settings->showGroups());
    EXPECT_FALSE(settings->hideToTray());
    EXPECT_EQ(window->trayIcon(), nullptr);
    EXPECT_EQ(columnZero(), before);
}

// Return is pressed while the check box has focus, and the test checks that the default OK applies
// hide-to-tray and creates the icon at once.
TEST_F(MainWindowDialogsGui, HideToTrayConfirmedWithReturnShowsTheTrayIconAtOnce)
{
    NEED_A_TRAY();
    open();
    ASSERT_EQ(window->trayIcon(), nullptr);
    ModalAnswerer answers;
    int step = 0;
    answers.act([&](wxDialog& d) {
        auto& dialog = static_cast<PreferencesWindow&>(d);
        if (step == 0) {
            clickOn(dialog.GetHideToTray());
            ++step;
        } else if (step == 1 && dialog.GetHideToTray()->GetValue()) {
            wxUIActionSimulator().Char(WXK_RETURN);  // from the check box: OK
            ++step;
        }
        return ModalAnswerer::kKeepOpen;
    });
    command(cmd::Preferences);
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(settings->hideToTray());
    EXPECT_NE(window->trayIcon(), nullptr);
}

// The statistics command runs twice with b.example selected, and each run opens its own window,
// giving three in all. The hostnames are sorted because the order of wxTopLevelWindows is not
// relied on.
TEST_F(MainWindowDialogsGui, StatisticsOfTheSelectedHostsStayOpenUntilTheMainWindowCloses)
{
    targets->addTarget(target("a.example", {service("Ping", Protocol::ICMP, 0)}));
    targets->addTarget(target("b.example", {service("Ping", Protocol::ICMP, 0)}));
    open();
    ASSERT_TRUE(window->list()->SelectRowById("b.example"));
    command(cmd::ViewStatistics);
    command(cmd::ViewStatistics);
    ASSERT_TRUE(window->list()->SelectRowById("a.example"));
    command(cmd::ViewStatistics);

    std::vector<HostStatisticsWindow*> stats = open<HostStatisticsWindow>();
    ASSERT_EQ(stats.size(), 3u);
    std::vector<std::string> hosts;
    for (HostStatisticsWindow* s : stats) {
        hosts.push_back(s->GetTarget().hostname);
        EXPECT_TRUE(s->IsShown());
    }
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example", "b.example", "b.example"}));
    for (HostStatisticsWindow* s : stats)
        EXPECT_TRUE(WaitFor([&] { return s->GetShownCount() > 0; }));

    // Closing one leaves the others; the rest go with the main window while
    // new results arrive and their figures are being read again.
    wxWindow* first = stats[0];
    // Closing is deferred, so the count is waited for rather than read at once.
    first->Close();
    EXPECT_TRUE(WaitFor([&] { return open<HostStatisticsWindow>().size() == 2; }));
    // The remaining windows are made to reread their figures, and a scan and new results are
    // queued. The main window is then closed while this work is in flight, and TearDown checks
    // that none of them outlives it.
    for (HostStatisticsWindow* s : open<HostStatisticsWindow>())
        s->refreshStatistics();
    window->scheduler()->requestScanNow();
    window->applyResults({result("a.example", "Ping", ProbeStatus::Timeout)});
    close();
}

TEST_F(MainWindowDialogsGui, EachLogCommandOpensAnotherWindow)
{
    open();
    command(cmd::Logs);
    command(cmd::Logs);
    std::vector<LogWindow*> logs = open<LogWindow>();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0], logs[1]);
    for (LogWindow* log : logs)
        EXPECT_TRUE(WaitFor([&] { return log->IsShownOnScreen() && !log->IsLoading(); }));

    // Escape closes the one under the pointer; the other follows the log on.
    LogWindow* closing = logs[1];
    LogWindow* staying = logs[0];
    closing->Raise();
    // The closing window is moved off the other one, because without a window manager the keyboard
    // goes to whichever window lies under the pointer.
    closing->SetPosition(staying->GetPosition() + wxPoint(100, 100));
    // Events are pumped briefly so that the raise and the move take effect before the pointer
    // moves.
    testsupport::Pump(std::chrono::milliseconds(50));
    pointAt(closing->GetText());
    closing->GetText()->SetFocus();
    wxUIActionSimulator().Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return open<LogWindow>().size() == 1; }));
    EXPECT_EQ(open<LogWindow>()[0], staying);
}

// Each way of closing gets its own answerer and its own About dialog. The done flag makes each way
// act exactly once, and only after the dialog is on screen.
TEST_F(MainWindowDialogsGui, AboutClosesWithReturnAndWithTheMouse)
{
    open();
    const std::vector<std::function<void(wxDialog&)>> ways = {
        [](wxDialog& d) {
            pointAt(&d);
            wxUIActionSimulator().Char(WXK_RETURN);
        },
        [](wxDialog& d) { clickOn(static_cast<AboutWindow&>(d).GetCloseButton()); },
    };
    for (const auto& way : ways) {
        ModalAnswerer answers;
        bool done = false;
        answers.act([&](wxDialog& d) {
            if (!done && d.IsShownOnScreen()) {
                way(d);
                done = true;
            }
            return ModalAnswerer::kKeepOpen;
        });
        command(cmd::About);
        EXPECT_TRUE(done);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, tr("about.title"));
    }
}

// Help > Contents on a desktop whose xdg-open finds no browser (it exits with
// 3, "no method available") said nothing at all; it now names the page. A
// browser that opens the page is left alone.
TEST_F(MainWindowDialogsGui, HelpWithoutABrowserNamesThePage)
{
    // A temporary tree holds a help page and a bin directory for a fake xdg-open. ProgramFilesAt
    // makes the program look for its files there.
    testsupport::TempDir files;
    std::filesystem::create_directories(files / "help");
    std::filesystem::create_directories(files / "bin");
    std::ofstream(files / "help/en.html") << "<html><body>help</body></html>\n";
    const std::string page = helpFilePath(files / "help", "en");
    ASSERT_FALSE(page.empty());
    testsupport::ProgramFilesAt at({files.path()});
    wxString oldPath;
    wxGetEnv("PATH", &oldPath);
    const struct {
        const char* name;
        int status;
        bool told;
    } cases[] = {{"no browser", 3, true}, {"browser failed", 4, true}, {"browser opened", 0, false}};
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string opened = files / "opened";
        // The marker file is removed so that each case waits for its own run of the script, not a
        // file left from the case before.
        std::filesystem::remove(opened);
        {
            std::ofstream script(files / "bin/xdg-open");
            // The script writes its first argument, the URL it was asked to open, into the marker
            // file and exits with the case's status.
            script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\nexit " << c.status << "\n";
        }
        ::chmod((files / "bin/xdg-open").c_str(), 0755);
        // The bin directory is put in front of PATH so the fake is found first; the old PATH is
        // restored after the command.
        wxSetEnv("PATH", wxString::FromUTF8(files / "bin") + ":" + oldPath);
        ModalAnswerer answers;
        command(cmd::HelpContents);
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }, 5s));
        // The result is not checked, so the wait serves only as a pause. A case with no message
        // still waits one second, which gives a wrongly shown message time to appear before the
        // count is asserted.
        WaitFor([&] { return !answers.seen().empty(); }, c.told ? 5s : 1s);
        wxSetEnv("PATH", oldPath);
        std::ifstream in(opened);
        std::string url;
        std::getline(in, url);
        EXPECT_EQ(url, fileUrl(page).ToStdString());
        ASSERT_EQ(answers.messages().size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_TRUE(answers.messages()[0].Contains(wxString::FromUTF8(page))) << answers.messages()[0];
        }
    }
}

// A language file whose texts ask for more arguments than the program passes
// (here twelve "%s" where one version number is given) crashed Help > About.
// A damaged translation gives way to the English text; a damaged English
// text is shown as it stands.
TEST_F(MainWindowDialogsGui, AboutWithACraftedLanguageFileShowsASafeText)
{
    const std::string twelve = "Version %s%s%s%s%s%s%s%s%s%s%s%s";
    const std::string wide = "(c) %2000000000d";
    // In the "de" round only the German file is damaged; in the "en" round only the English one.
    // The English text is the fallback, so the two rounds test different paths.
    for (const std::string code : {"de", "en"}) {
        SCOPED_TRACE(code);
        testsupport::TempDir langDir;
        for (const std::string file : {"en", "de"}) {
            std::ifstream in(std::string(TV_SOURCE_DIR) + "/lang/" + file + ".lng", std::ios::binary);
            std::ofstream out(langDir / (file + ".lng"), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                // rfind with position 0 tests for a prefix, so only the line that starts with this
                // key is replaced.
                if (file == code && line.rfind("about.version =", 0) == 0)
                    line = "about.version = " + twelve;
                if (file == code && line.rfind("about.copyright =", 0) == 0)
                    line = "about.copyright = " + wide;
                out << line << "\n";
            }
        }
        Translations::instance().loadDirectory(langDir.path());
        Translations::instance().setLanguage(code);
        open();
        wxString version, notice;
        ModalAnswerer answers;
        answers.act([&](wxDialog& d) {
            auto& about = static_cast<AboutWindow&>(d);
            version = about.GetVersionText()->GetLabel();
            notice = about.GetNotice()->GetLabel();
            // Returning wxID_OK ends the dialog once both labels have been read.
            return wxID_OK;
        });
        command(cmd::About);
        ASSERT_EQ(answers.seen().size(), 1u);
        // With German damaged, the labels must equal the undamaged English text formatted with the
        // program version and the current year.
        if (code == "de") {
            EXPECT_EQ(version, textformat::apply(Translations::instance().englishText("about.version"),
                                                 programversion::number()));
            EXPECT_EQ(notice, textformat::apply(Translations::instance().englishText("about.copyright"),
                                                wxDateTime::Now().GetYear()));
        } else {
            EXPECT_EQ(version, twelve);
            EXPECT_EQ(notice, wide);
        }
        // The window is closed so that the next round opens a fresh one under the newly loaded
        // language.
        close();
    }
}
