// Outage alarms of the main window: the alarm modes over result batches, one
// alarm and at most one notification per batch, the state badge of the window
// icons, and hiding to the tray.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/iconbndl.h>
#include <wx/notifmsg.h>
#include <wx/settings.h>
#include <wx/taskbar.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <fstream>
#include <filesystem>

#include "tests/ui/main_window_fixture.h"
#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "core/text_format.h"
#include "ui/command_ids.h"
#include "ui/desktop_notifier.h"
#include "ui/list_colours.h"
#include "ui/status_badge.h"
#include "ui/toolkit_tray_icon.h"
#include "ui/tray_icon.h"

using namespace uitest;
using testsupport::WaitFor;
using namespace std::chrono_literals;

namespace {

// Adds one host with two services, Ping over ICMP and Web on TCP port 80, so a single batch can
// hold two timeouts for the same host.
class MainWindowAlarmGui : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it creates the target store that the next call adds
        // to.
        MainWindowFixture::SetUp();
        targets->addTarget(
            target("h.example", {service("Ping", Protocol::ICMP, 0), service("Web", Protocol::TCP, 80)}));
    }

    // Builds a timeout result for h.example, for Ping unless another service is named.
    ScanResult timeout(const std::string& svc = "Ping")
    {
        return result("h.example", svc, ProbeStatus::Timeout);
    }
    // Builds an available result for h.example with 2 as its fourth value, which the list shows in
    // the available colour.
    ScanResult answer(const std::string& svc = "Ping")
    {
        return result("h.example", svc, ProbeStatus::Available, 2);
    }

    ScopedLogo logo;
};

// Notifications the daemon has received so far: shown, waiting and in its
// history; -1 when the daemon cannot be asked.
int notificationsReceived()
{
    // Adds up three dunstctl counts. Any step that fails gives -1 at once, so callers can skip
    // instead of comparing against a partial sum.
    int total = 0;
    for (const char* what : {"displayed", "waiting", "history"}) {
        // Error output is discarded, so a missing dunstctl shows only as output that cannot be
        // read.
        const std::string command = std::string("dunstctl count ") + what + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        int value = -1;
        // fscanf returns 1 only when an integer was parsed. Empty output, such as from a command
        // that was not found, gives EOF and leads to -1.
        const int read = std::fscanf(pipe, "%d", &value);
        ::pclose(pipe);
        if (read != 1 || value < 0)
            return -1;
        total += value;
    }
    return total;
}

// Notifications the daemon shows now or keeps waiting; -1 when it cannot be asked.
int notificationsOnScreen()
{
    // Leaves out the history count, so notifications that were closed no longer count and a
    // replaced notification counts once.
    int total = 0;
    for (const char* what : {"displayed", "waiting"}) {
        const std::string command = std::string("dunstctl count ") + what + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        int value = -1;
        const int read = std::fscanf(pipe, "%d", &value);
        ::pclose(pipe);
        if (read != 1 || value < 0)
            return -1;
        total += value;
    }
    return total;
}

// Takes only the icon of exactly the requested size. FALLBACK_NONE keeps another size from being
// scaled in, and a missing size gives a default, invalid colour.
wxColour iconPixel(const wxIconBundle& icons, int size, int x, int y)
{
    const wxIcon icon = icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
    if (!icon.IsOk())
        return {};
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    const wxImage image = bitmap.ConvertToImage();
    // Only red, green and blue are compared. Alpha is ignored.
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

} // namespace

// Runs the window through a table of alarm modes and checks, batch by batch, whether a timeout
// raised an alarm and which colour the cell got.
TEST_F(MainWindowAlarmGui, ModesDecideWhichTimeoutsAlarm)
{
    struct Case {
        const char* name;
        int globalMode;
        int targetMode;  // -1: the global one applies
        std::vector<bool> timeouts;  // true: a timeout, false: an answer
        std::vector<bool> alarms;    // per timeout batch, in order
    };
    // In "once, again after an answer" the timeouts are true, true, false, true and the alarms are
    // true, false, true. The answer in the third batch ends the run, so the fourth batch alarms
    // again. Mode 7 is not a known mode and never alarms.
    const Case cases[] = {
        {"every", kAlarmEvery, -1, {true, true, true}, {true, true, true}},
        {"once", kAlarmOnce, -1, {true, true, true}, {true, false, false}},
        {"once, again after an answer", kAlarmOnce, -1, {true, true, false, true}, {true, false, true}},
        {"after retries, not yet", kAlarmAfterRetries, -1, {true, true}, {false, false}},
        {"target's own mode wins", kAlarmOnce, kAlarmEvery, {true, true}, {true, true}},
        {"unknown mode never alarms", 7, -1, {true, true}, {false, false}},
    };
    // Each case writes its own override and global mode, then opens and closes its own window, so
    // no alarm state carries over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t = (*targets->targets())[0];
        t.alarmModeOverride = c.targetMode;
        targets->updateTarget(t);
        settings->setAlarmMode(c.globalMode);
        open();
        std::size_t alarmIndex = 0;
        for (bool isTimeout : c.timeouts) {
            // The count is taken before each batch so that the check below measures this batch
            // alone.
            const int before = window->alarmsRaised();
            window->applyResults({isTimeout ? timeout() : answer()});
            // Answer batches have no entry in alarms, so alarmIndex moves forward only on
            // timeouts.
            if (!isTimeout) {
                EXPECT_EQ(background("h.example", "Ping"), listcolours::available());
                continue;
            }
            // Stops the case if the table lists more timeouts than alarm entries, instead of
            // reading past the end of the vector.
            ASSERT_LT(alarmIndex, c.alarms.size());
            const bool alarmed = c.alarms[alarmIndex++];
            EXPECT_EQ(window->alarmsRaised() - before, alarmed ? 1 : 0);
            // A timeout that alarms paints the cell in the alarming colour. One that stays quiet
            // paints it in the plain timeout colour.
            EXPECT_EQ(background("h.example", "Ping"),
                      alarmed ? listcolours::alarming() : listcolours::timeout());
        }
        close();
    }
}

// With alarms on timeouts only, a refusal raises no alarm and shows the failed colour. It still
// ends the run of timeouts, so in once mode the later timeout alarms again, for 2 alarms in all.
TEST_F(MainWindowAlarmGui, ARefusalEndsTheRunOfTimeouts)
{
    settings->setAlarmOn(kAlarmOnTimeouts);
    settings->setAlarmMode(kAlarmOnce);
    open();
    window->applyResults({timeout()});
    window->applyResults({result("h.example", "Ping", ProbeStatus::Refused)});
    EXPECT_EQ(background("h.example", "Ping"), listcolours::failed());
    window->applyResults({timeout()});
    EXPECT_EQ(window->alarmsRaised(), 2);
}

// A red cell stays red through whatever redraws the list (a theme or
// language change, pausing and resuming, another host's monitoring switched
// off): only the next result of that service may change it.
TEST_F(MainWindowAlarmGui, AnAlarmingCellStaysRedThroughEveryRedraw)
{
    // A second host, used only by the step that switches its monitoring off.
    targets->addTarget(target("other.example", {service("Ping", Protocol::ICMP, 0)}));
    const auto& languages = Translations::instance().languages();
    const auto german = std::find_if(languages.begin(), languages.end(),
                                     [](const LanguageInfo& l) { return l.code == "de"; });
    ASSERT_NE(german, languages.end());
    // Language menu items have consecutive command ids starting at LanguageFirst, in the order of
    // languages().
    const int germanItem = cmd::LanguageFirst + static_cast<int>(german - languages.begin());
    // While paused, the list tones its colours toward the button face colour, so the paused steps
    // expect the alarming colour toned by it.
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);

    struct Step {
        const char* name;
        std::function<void()> act;
        bool paused;
    };
    // Both modes that alarm on a first timeout are checked, because the cell has to stay red
    // whether or not later timeouts would alarm.
    for (int mode : {kAlarmEvery, kAlarmOnce}) {
        SCOPED_TRACE(mode);
        settings->setAlarmMode(mode);
        open();
        // Stored as the scheduler stores it: some redraws read the latest
        // results back from the database.
        ASSERT_TRUE(database->saveScanResult(timeout()));
        window->applyResults({timeout()});
        ASSERT_EQ(background("h.example", "Ping"), listcolours::alarming());
        // Each step is checked before the event loop runs again: resuming
        // starts a pass whose results would be new ones.
        const Step steps[] = {
            {"dark theme", [&] { command(cmd::ThemeFirst + 2); }, false},
            {"German", [&] {
                 // Gives the event loop a short time to handle the language change before the
                 // colour is read.
                 command(germanItem);
                 testsupport::Pump(std::chrono::milliseconds(50));
             }, false},
            {"another host switched off", [&] {
                 // Selects the other host so that ToggleMonitoring acts on it and not on
                 // h.example.
                 window->list()->SelectRowById("other.example");
                 command(cmd::ToggleMonitoring);
             }, false},
            {"paused", [&] { command(cmd::StartStop); }, true},
            {"light theme while paused", [&] { command(cmd::ThemeFirst); }, true},
            {"resumed", [&] { command(cmd::StartStop); }, false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.act();
            // Checks the pause state first, so the colour expected below matches what the window
            // is actually doing.
            ASSERT_EQ(window->isPaused(), step.paused);
            EXPECT_EQ(background("h.example", "Ping"),
                      step.paused ? listcolours::toned(listcolours::alarming(), face) : listcolours::alarming());
        }
        // The next result decides again.
        window->applyResults({answer()});
        EXPECT_EQ(background("h.example", "Ping"), listcolours::available());
        close();
        // Puts the language back and enables the other host again, so the next mode starts from
        // the same state.
        Translations::instance().setLanguage("en");
        Target other = *targets->find("other.example");
        other.enabled = true;
        targets->updateTarget(other);
    }
}

TEST_F(MainWindowAlarmGui, OneBatchGivesOneAlarmWithoutASoundFileItBeeps)
{
    // The sound file must be absent so that the alarm takes the beep path.
    ASSERT_FALSE(std::filesystem::exists(programfiles::path("houston.wav")));
    settings->setAlarmMode(kAlarmEvery);
    open();
    // Two timeouts in one batch still raise only one alarm.
    window->applyResults({timeout("Ping"), timeout("Web")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_TRUE(window->lastAlarmBeeped());
    EXPECT_EQ(window->desktopNotifier(), nullptr);  // notifications are off
}

TEST_F(MainWindowAlarmGui, WithASoundFileTheAlarmPlaysWithoutWaiting)
{
    // A tenth of a second of a 440 Hz tone, 8 kHz mono 8-bit.
    const std::string path = programfiles::path("houston.wav");
    ASSERT_FALSE(std::filesystem::exists(path));
    std::string samples;
    // 800 samples at 8000 Hz last a tenth of a second. Each sample is 128 + 100·sin, so it ranges
    // from 28 to 228 around the unsigned 8-bit midpoint of 128.
    for (int i = 0; i < 800; ++i)
        samples += static_cast<char>(128 + 100 * std::sin(i * 2 * M_PI * 440 / 8000));
    // Writes v as four bytes, least significant byte first.
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus 800 samples
    // gives 836. The byte rate is 8000 because there are 8000 samples per second at one byte each.
    const std::string wav = "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) +
                            std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000) +
                            std::string("\x01\x00\x08\x00", 4) + "data" + le32(samples.size()) + samples;
    std::ofstream(path, std::ios::binary) << wav;
    settings->setAlarmMode(kAlarmEvery);
    open();
    // Where there is no sound device the beep stands in; either way the call
    // returns and the next alarm sounds again.
    window->applyResults({timeout()});
    window->applyResults({timeout()});
    // Two alarms from two batches show that the first playback neither blocked nor suppressed the
    // second.
    EXPECT_EQ(window->alarmsRaised(), 2);
    // Removes the sound file so that tests which expect it absent still find it absent.
    std::filesystem::remove(path);
}

// Each alarming batch used to stack one more notification at the daemon. Now
// the outage has one, replaced as the count of services down changes, in
// every mode that alarms, and replaced by "recovered" once all answer again.
TEST_F(MainWindowAlarmGui, TheDaemonShowsOneOutageNotificationReplacedAsTheCountChanges)
{
    // Skips the test when the daemon cannot be asked, because every check below counts its
    // notifications.
    if (notificationsReceived() < 0)
        GTEST_SKIP() << "no notification daemon to ask (dunstctl)";
    settings->setOsNotifications(true);
    for (int mode : {kAlarmEvery, kAlarmOnce}) {
        SCOPED_TRACE(mode);
        // Starts each mode with no notification on screen, so a later count of 1 can only be this
        // window's notice.
        ASSERT_EQ(std::system("dunstctl close-all"), 0);
        ASSERT_TRUE(WaitFor([&] { return notificationsOnScreen() == 0; }));
        settings->setAlarmMode(mode);
        open();
        // Gives null both when there is no notifier and when no outage notice is current.
        const auto current = [&]() -> const DesktopNotification* {
            return window->desktopNotifier() ? window->desktopNotifier()->current(MainWindow::kOutageNotice)
                                             : nullptr;
        };
        // The batches are Ping, Ping, then Ping with Web, then Web. In once mode the later
        // timeouts do not alarm again, but the count of services down still ends at 2.
        window->applyResults({timeout("Ping")});
        window->applyResults({timeout("Ping")});
        window->applyResults({timeout("Ping"), timeout("Web")});
        window->applyResults({timeout("Web")});
        ASSERT_TRUE(WaitFor([&] {
            return current() != nullptr && current()->body == textformat::formatText("notification.outage_many", 2);
        }));
        EXPECT_EQ(current()->urgency, NotificationUrgency::Critical);
        EXPECT_EQ(current()->host, "h.example");
        // A non-zero server id means the daemon has taken the notice, which a replacement needs to
        // refer to.
        EXPECT_TRUE(WaitFor([&] { return window->desktopNotifier()->serverId(MainWindow::kOutageNotice) != 0; }));
        // Gives the daemon time to show any extra notifications before they are counted.
        testsupport::Pump(300ms);
        EXPECT_EQ(notificationsOnScreen(), 1) << "stacked instead of replaced";

        // One answers again: the count goes down; both: "recovered" replaces it.
        window->applyResults({answer("Ping")});
        EXPECT_TRUE(WaitFor([&] {
            return current() != nullptr &&
                   current()->body == textformat::formatText("notification.outage_one", "h.example", "Web");
        }));
        // Once both services answer, a recovered notice with normal urgency replaces the critical
        // one.
        window->applyResults({answer("Web")});
        EXPECT_TRUE(WaitFor([&] { return current() != nullptr && current()->title == tr("notification.recovered_title"); }));
        EXPECT_EQ(current()->urgency, NotificationUrgency::Normal);
        testsupport::Pump(300ms);
        EXPECT_EQ(notificationsOnScreen(), 1);
        close();
        // Closed with the window.
        EXPECT_TRUE(WaitFor([&] { return notificationsOnScreen() == 0; }));
    }
}

// The notification's action brings the hidden window up with the host selected.
TEST_F(MainWindowAlarmGui, TheNotificationsShowActionRaisesTheWindowAtTheHost)
{
    if (notificationsReceived() < 0)
        GTEST_SKIP() << "no notification daemon to ask (dunstctl)";
    // A second host is selected before the window is hidden, so the action has to move the
    // selection to h.example.
    targets->addTarget(target("a.example", {service("Ping", Protocol::ICMP, 0)}));
    ASSERT_EQ(std::system("dunstctl close-all"), 0);
    settings->setOsNotifications(true);
    settings->setAlarmMode(kAlarmEvery);
    open();
    window->applyResults({timeout("Ping")});
    // Waits until the daemon holds the notice, so the action below has a notification to act on.
    ASSERT_TRUE(WaitFor([&] {
        return window->desktopNotifier() != nullptr &&
               window->desktopNotifier()->serverId(MainWindow::kOutageNotice) != 0;
    }));
    const int row = rowOf("a.example");
    ASSERT_GE(row, 0);
    // The row number is turned into the data source's row id, which SelectRowById expects.
    window->list()->SelectRowById(window->listSource().GetRowId(static_cast<unsigned>(row)));
    window->Hide();
    // Triggers the notification's action through the daemon while the window is hidden.
    ASSERT_EQ(std::system("dunstctl action 0"), 0);
    EXPECT_TRUE(WaitFor([&] { return window->IsShown(); }, 5s)) << "the action did not raise the window";
    ASSERT_GE(window->selectedTarget(), 0);
    EXPECT_EQ(window->shownTargets()[static_cast<std::size_t>(window->selectedTarget())].hostname, "h.example");
}

TEST_F(MainWindowAlarmGui, TheBadgeFollowsTheOverallState)
{
    open();  // the first pass found everything available
    EXPECT_EQ(window->iconState(), IconState::AllAvailable);
    // The badge centre at 32 pixels is the point sampled for its colour in every state below.
    const BadgeGeometry g = badgeGeometry(32, 32);
    const int cx = static_cast<int>(g.cx), cy = static_cast<int>(g.cy);
    EXPECT_EQ(iconPixel(window->GetIcons(), 32, cx, cy), badgeColour(IconState::AllAvailable));

    // One Web timeout is enough to turn the overall state to SomeFailing.
    window->applyResults({timeout("Web")});
    EXPECT_EQ(window->iconState(), IconState::SomeFailing);
    EXPECT_EQ(iconPixel(window->GetIcons(), 32, cx, cy), badgeColour(IconState::SomeFailing));

    // Pausing overrides the failing state.
    command(cmd::StartStop);
    EXPECT_EQ(window->iconState(), IconState::Paused);
    EXPECT_EQ(iconPixel(window->GetIcons(), 32, cx, cy), badgeColour(IconState::Paused));
    // The five window sizes are all there.
    for (int size : {16, 24, 32, 48, 64})
        EXPECT_TRUE(window->GetIcons().GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE).IsOk())
            << size;
}

TEST_F(MainWindowAlarmGui, WithoutResultsTheIconIsThePlainLogo)
{
    // With its only target disabled, the window gets no results, so the state is NoData.
    Target t = (*targets->targets())[0];
    t.enabled = false;
    targets->updateTarget(t);
    open();
    EXPECT_EQ(window->iconState(), IconState::NoData);
    // Where the badge would sit the icon shows the logo itself.
    const BadgeGeometry g = badgeGeometry(32, 32);
    const int x = static_cast<int>(g.cx), y = static_cast<int>(g.cy);
    // The plain logo comes from statusBitmap with the Unknown state, and the test compares against
    // it at the badge centre.
    const wxImage plain = window->statusBitmap(32, IconState::Unknown).ConvertToImage();
    ASSERT_TRUE(plain.IsOk());
    EXPECT_EQ(iconPixel(window->GetIcons(), 32, x, y),
              wxColour(plain.GetRed(x, y), plain.GetGreen(x, y), plain.GetBlue(x, y)));
    // Makes sure the comparison above does not pass only because the logo happens to share the
    // badge colour at that point.
    EXPECT_NE(iconPixel(window->GetIcons(), 32, x, y), badgeColour(IconState::AllAvailable));
}

TEST_F(MainWindowAlarmGui, MinimisingHidesToTheTrayWhereThereIsOneAndDoubleClickRestores)
{
    settings->setHideToTray(true);
    open();
    // The second argument marks the event as a minimise rather than a restore.
    wxIconizeEvent minimise(window->GetId(), true);
    minimise.SetEventObject(window);
    // Without a tray host, minimising must not hide the window, since nothing could bring it back.
    if (!wxTaskBarIcon::IsAvailable()) {
        // No tray host: no icon, and the window must stay reachable.
        EXPECT_EQ(window->trayIcon(), nullptr);
        window->GetEventHandler()->ProcessEvent(minimise);
        EXPECT_TRUE(window->IsShown());
        return;
    }
    ASSERT_NE(window->trayIcon(), nullptr);
    // The kind check makes the static_cast below valid.
    ASSERT_EQ(window->trayIcon()->GetKind(), TrayKind::Toolkit);
    wxTaskBarIcon* icon = static_cast<ToolkitTrayIcon*>(window->trayIcon())->GetTaskBarIcon();
    EXPECT_TRUE(icon->IsIconInstalled());

    window->GetEventHandler()->ProcessEvent(minimise);
    EXPECT_FALSE(window->IsShown());
    // A synthesised double click on the tray icon must show the window again.
    wxTaskBarIconEvent doubleClick(wxEVT_TASKBAR_LEFT_DCLICK, icon);
    icon->ProcessEvent(doubleClick);
    EXPECT_TRUE(window->IsShown());

    // Turning the setting off and syncing removes the icon, after which minimising leaves the
    // window shown.
    settings->setHideToTray(false);
    window->syncTrayIcon();
    EXPECT_EQ(window->trayIcon(), nullptr);
    window->GetEventHandler()->ProcessEvent(minimise);
    EXPECT_TRUE(window->IsShown());
}
