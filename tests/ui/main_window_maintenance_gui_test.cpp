// Maintenance windows and the quiet time in the main window: results inside
// a window or the quiet time raise no alarm and no notification, the list
// marks a host in maintenance, and the dialogs that set both.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "controls/theme_manager.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/add_target_window.h"
#include "ui/command_ids.h"
#include "ui/list_colours.h"
#include "ui/maintenance_dialog.h"
#include "ui/maintenance_panel.h"

using namespace uitest;
using testsupport::WaitFor;

namespace {

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A window around the present moment, in local time.
MaintenanceWindow windowAroundNow()
{
    MaintenanceWindow w;
    w.kind = MaintenanceWindow::Kind::Once;
    // Spans half an hour before to two hours after the present minute, so the window still holds
    // for any result these tests feed while they run.
    const std::int64_t minute = LocalTime::of(now()).minutes();
    w.from = LocalTime::fromMinutes(minute - 30);
    w.to = LocalTime::fromMinutes(minute + 120);
    return w;
}

// Notifications the daemon has received so far; -1 when it cannot be asked.
int notificationsReceived()
{
    // Sums the displayed, waiting and history counts. Any popen failure or unreadable count makes
    // the whole answer -1 rather than a partial total.
    int total = 0;
    for (const char* what : {"displayed", "waiting", "history"}) {
        const std::string command = std::string("dunstctl count ") + what + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        int value = -1;
        // With stderr discarded, a missing dunstctl gives empty output, so read stays 0 and the
        // check below returns -1.
        const int read = std::fscanf(pipe, "%d", &value);
        ::pclose(pipe);
        if (read != 1 || value < 0)
            return -1;
        total += value;
    }
    return total;
}

// Every test here starts with two targets in "Lab". w.example has Ping and Web and a maintenance
// window around now. plain.example has only Ping and no window. The alarm mode is set to
// kAlarmEvery before each test.
class MainWindowMaintenanceGui : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Target inside = target("w.example", {service("Ping", Protocol::ICMP, 0), service("Web", Protocol::TCP, 80)},
                               "Lab");
        inside.maintenance = {windowAroundNow()};
        targets->addTarget(inside);
        targets->addTarget(target("plain.example", {service("Ping", Protocol::ICMP, 0)}, "Lab"));
        settings->setAlarmMode(kAlarmEvery);
    }

    // Builds a Ping result whose maintenance flag is set from marked, so the mark travels on the
    // result itself; the status defaults to Timeout.
    ScanResult failure(const std::string& host, bool marked, ProbeStatus status = ProbeStatus::Timeout)
    {
        ScanResult r = result(host, "Ping", status);
        r.maintenance = marked;
        return r;
    }

    // Column 0 holds the host text, which is where the maintenance marker is appended.
    wxString hostCell(const std::string& host) { return rows().GetCellText(rowOf(host), 0); }

    ScopedLogo logo;
};

TEST_F(MainWindowMaintenanceGui, AFailingTargetInsideItsWindowIsMarkedAndRaisesNoAlarm)
{
    open();
    // Keeps the scheduler quiet so the only results are the ones the test feeds; that is why the
    // expected colours below are the toned ones.
    quietScheduler();
    const wxString marker = tr("maintenance.marker");
    // The marker follows the host name after one space; an unmarked host shows its bare name.
    EXPECT_TRUE(hostCell("w.example").EndsWith(" " + marker)) << hostCell("w.example");
    EXPECT_EQ(hostCell("plain.example"), "plain.example");

    // Three marked failures in a row still count as zero alarms, so repeating a failure inside the
    // window does not break through.
    for (int i = 0; i < 3; ++i)
        window->applyResults({failure("w.example", true)});
    EXPECT_EQ(window->alarmsRaised(), 0);
    // Paused (the test feeds the results), so the colours are toned.
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    EXPECT_EQ(background("w.example", "Ping"), listcolours::toned(listcolours::timeout(), face))
        << "its status still shows, calm";

    // The same failure outside a window alarms.
    window->applyResults({failure("plain.example", false)});
    // The counter moving to 1 shows alarms are counted in this setup, so the zero above comes from
    // the mark.
    EXPECT_EQ(window->alarmsRaised(), 1);

    // Once the window is gone, the run that still fails alarms; the marker
    // goes with the first results of every service without the mark.
    Target changed = *targets->find("w.example");
    changed.maintenance.clear();
    // updateTarget must report Made, otherwise the store still holds the window and the next steps
    // would test nothing.
    ASSERT_EQ(targets->updateTarget(changed), TargetStore::Change::Made);
    window->resetList(false);
    // The Web result is included so every service of the host has an unmarked result, which is
    // what drops the marker.
    window->applyResults({failure("w.example", false), result("w.example", "Web", ProbeStatus::Available, 3)});
    EXPECT_EQ(window->alarmsRaised(), 2);
    EXPECT_EQ(hostCell("w.example"), "w.example");
    // After the window the Ping cell takes the alarming colour, still toned because the scheduler
    // is paused.
    EXPECT_EQ(background("w.example", "Ping"), listcolours::toned(listcolours::alarming(), face));
}

TEST_F(MainWindowMaintenanceGui, TheQuietTimeHoldsEveryAlarmUntilItEnds)
{
    open();
    quietScheduler();
    // Quiet time set one hour ahead; both failures below are held, so the count stays 0.
    ASSERT_TRUE(settings->setQuietUntil(now() + 3600));
    window->applyResults({failure("plain.example", false)});
    window->applyResults({failure("plain.example", false)});
    EXPECT_EQ(window->alarmsRaised(), 0);
    // Any new state text carries the note.
    EXPECT_EQ(window->withQuietNote("Idle"),
              "Idle - " + textformat::formatText("main.status_quiet", LocalTime::of(settings->quietUntil()).text()));

    // One second in the past ends the quiet time. The count goes to 1, not 3, so the two held
    // failures are not replayed afterwards.
    ASSERT_TRUE(settings->setQuietUntil(now() - 1));
    window->applyResults({failure("plain.example", false)});
    EXPECT_EQ(window->alarmsRaised(), 1);
}

TEST_F(MainWindowMaintenanceGui, TheDaemonGetsNoNotificationForMaintenanceResults)
{
    const int before = notificationsReceived();
    if (before < 0)
        GTEST_SKIP() << "no notification daemon to ask (dunstctl)";
    settings->setOsNotifications(true);
    open();
    quietScheduler();
    for (int i = 0; i < 3; ++i)
        window->applyResults({failure("w.example", true), failure("w.example", true, ProbeStatus::Refused)});
    // Gives any wrongly sent notification time to reach the daemon before counting.
    testsupport::Pump(std::chrono::milliseconds(300));
    EXPECT_EQ(notificationsReceived(), before);
    // No notifier exists yet, since only marked results have arrived.
    EXPECT_EQ(window->desktopNotifier(), nullptr);

    // The daemon is listening: an ordinary failure does reach it.
    window->applyResults({failure("plain.example", false)});
    // Exactly one more notification is expected; WaitFor allows for delivery delay.
    EXPECT_TRUE(WaitFor([&] { return notificationsReceived() == before + 1; }));
}

TEST(MaintenanceDialogGui, AddsWhatTheFieldsDescribeAndSaysWhatIsMissing)
{
    MaintenanceDialog dialog(nullptr, "lab", {});
    // Weekly without a day.
    dialog.weeklyRadio()->SetValue(true);
    EXPECT_FALSE(dialog.addFromFields());
    EXPECT_EQ(dialog.problem(), tr("maintenance.problem_days"));
    dialog.dayBox(1)->SetValue(true);
    dialog.dayBox(3)->SetValue(true);
    // Hour 25 is out of range, so the time problem is reported.
    dialog.startField()->SetValue("25:00");
    EXPECT_FALSE(dialog.addFromFields());
    EXPECT_EQ(dialog.problem(), tr("maintenance.problem_time"));
    dialog.startField()->SetValue("06:30");
    dialog.lengthSpin()->SetValue(90);
    // A successful add clears the earlier problem text.
    ASSERT_TRUE(dialog.addFromFields());
    EXPECT_TRUE(dialog.problem().empty());

    dialog.onceRadio()->SetValue(true);
    dialog.fromField()->SetValue("2026-03-29 03:00");
    // The end lies before the start, so the order problem is reported.
    dialog.toField()->SetValue("2026-03-29 01:00");
    EXPECT_FALSE(dialog.addFromFields());
    EXPECT_EQ(dialog.problem(), tr("maintenance.problem_order"));
    // February 30 does not exist. The date problem wins over the order problem, although this end
    // would also lie before the start.
    dialog.toField()->SetValue("2026-02-30 01:00");
    EXPECT_FALSE(dialog.addFromFields());
    EXPECT_EQ(dialog.problem(), tr("maintenance.problem_date"));
    dialog.toField()->SetValue("2026-03-29 05:00");
    ASSERT_TRUE(dialog.addFromFields());

    ASSERT_EQ(dialog.windows().size(), 2u);
    // Each day is one bit at its index: days 1 and 3 give 2 | 8 = 10.
    EXPECT_EQ(dialog.windows()[0].days, (1u << 1) | (1u << 3));
    // 06:30 becomes 6 * 60 + 30 = 390 minutes.
    EXPECT_EQ(dialog.windows()[0].startMinute, 6 * 60 + 30);
    EXPECT_EQ(dialog.windows()[0].durationMinutes, 90);
    EXPECT_EQ(dialog.windows()[1].to.text(), "2026-03-29 05:00");
    EXPECT_EQ(dialog.list()->GetCount(), 2u);
    // Each list row shows the same text as summary() for its window.
    EXPECT_EQ(dialog.list()->GetString(0), MaintenanceDialog::summary(dialog.windows()[0]));

    dialog.list()->SetSelection(0);
    // Removing row 0 drops the weekly window and leaves the Once window.
    dialog.removeSelected();
    ASSERT_EQ(dialog.windows().size(), 1u);
    EXPECT_EQ(dialog.windows()[0].kind, MaintenanceWindow::Kind::Once);
}

TEST_F(MainWindowMaintenanceGui, TheTargetDialogShowsAndKeepsTheWindows)
{
    // A ThemeManager of the test's own is built for this dialog only.
    auto themesHere = std::make_shared<ThemeManager>();
    const Target edited = *targets->find("w.example");
    AddTargetWindow dialog(nullptr, themesHere, targets, edited);
    ASSERT_NE(dialog.maintenancePanel(), nullptr);
    // The panel starts with exactly the edited target's windows, and its summary line describes
    // the first one.
    EXPECT_EQ(dialog.maintenancePanel()->windows(), edited.maintenance);
    EXPECT_EQ(dialog.maintenancePanel()->summaryText()->GetLabel(), MaintenanceDialog::summary(edited.maintenance[0]));
    // After an empty list is set, the summary falls back to the "none" text.
    dialog.maintenancePanel()->setWindows({}, "w.example");
    EXPECT_EQ(dialog.maintenancePanel()->summaryText()->GetLabel(), tr("maintenance.none"));
}

// Pictures for a person to look at (TV_SCREENSHOT_DIR set): the dialog, the
// target dialog's line and the list's marker in every theme and language.
TEST_F(MainWindowMaintenanceGui, Screenshots)
{
    const char* dir = std::getenv("TV_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TV_SCREENSHOT_DIR not set";
    // Shows and raises the window, waits until it is on screen and lets it paint. It then crops a
    // root-window capture to the window's rect, scaled by the content scale factor for HiDPI.
    const auto shoot = [&](wxWindow* w, const std::string& name) {
        w->Show();
        w->Raise();
        ASSERT_TRUE(WaitFor([&] { return w->IsShownOnScreen(); }));
        testsupport::Pump(std::chrono::milliseconds(300));
        const double scale = w->GetContentScaleFactor();
        const wxRect r = w->GetScreenRect();
        const std::string command = "import -window root -crop " + std::to_string(int(r.width * scale)) + "x" +
                                    std::to_string(int(r.height * scale)) + "+" + std::to_string(int(r.x * scale)) +
                                    "+" + std::to_string(int(r.y * scale)) + " '" + dir + "/" + name + ".png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    MaintenanceWindow weekly;
    // Days 1 and 5 from 22:00 for 240 minutes, so the window runs four hours past midnight.
    weekly.days = (1u << 1) | (1u << 5);
    weekly.startMinute = 22 * 60;
    weekly.durationMinutes = 240;
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    for (const char* lang : {"en", "de"}) {
        Translations::instance().setLanguage(lang);
        for (int theme = 0; theme < ThemeManager::kThemeCount; ++theme) {
            const std::string suffix = std::string(lang) + "_theme" + std::to_string(theme);
            themes->setCurrent(theme);
            {
                // The scope destroys each dialog before the next theme or language builds a new
                // one.
                MaintenanceDialog dialog(nullptr, "w.example", {weekly, windowAroundNow()});
                shoot(&dialog, "maintenance_dialog_" + suffix);
                dialog.Hide();
            }
            {
                AddTargetWindow edit(nullptr, themes, targets, *targets->find("w.example"));
                shoot(&edit, "maintenance_target_" + suffix);
                edit.Hide();
            }
            // The main window is opened and closed once per language and theme, so each picture
            // shows that theme.
            open();
            quietScheduler();
            window->applyResults({failure("w.example", true), failure("plain.example", false, ProbeStatus::Refused)});
            shoot(window, "maintenance_list_" + suffix);
            close();
        }
    }
    // Restores English so later tests see the default language.
    Translations::instance().setLanguage("en");
}

}  // namespace
