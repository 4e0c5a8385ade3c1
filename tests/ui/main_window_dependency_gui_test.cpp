// Alarms that know the network, in the window: a stopped service alarms
// (every failure), hosts behind a parent that is down read unreachable and
// stay quiet, the parent's notification counts them, and reminders say how
// long an outage lasts.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "controls/cell_view.h"
#include "controls/colour_contrast.h"
#include "controls/theme_manager.h"
#include "tests/support/net_tcp_server.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/add_target_window.h"
#include "ui/command_ids.h"
#include "ui/list_colours.h"
#include "ui/status_badge.h"

using namespace uitest;
using testsupport::WaitFor;

namespace {

// Notifications the daemon has received so far: shown, waiting and in its
// history; -1 when the daemon cannot be asked.
int notificationsReceived()
{
    int total = 0;
    for (const char* what : {"displayed", "waiting", "history"}) {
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

class MainWindowDependencyGui : public MainWindowFixture {
protected:
    /// gw <- sw <- printer, and a host of its own.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        settings->setAlarmMode(kAlarmOnce);
        targets->addTarget(target("gw.example", {service("Ping", Protocol::ICMP, 0)}));
        Target sw = target("sw.example", {service("Ping", Protocol::ICMP, 0)});
        sw.parent = "gw.example";
        targets->addTarget(sw);
        Target printer = target("printer.example", {service("Ping", Protocol::ICMP, 0)});
        printer.parent = "sw.example";
        targets->addTarget(printer);
        targets->addTarget(target("alone.example", {service("Ping", Protocol::ICMP, 0)}));
    }

    /// A result of the current pass (results of one pass carry its time).
    ScanResult down(const std::string& host, ProbeStatus status = ProbeStatus::Timeout) const
    {
        ScanResult r = result(host, "Ping", status);
        r.scanned_at = pass;
        return r;
    }
    ScanResult up(const std::string& host) const
    {
        ScanResult r = result(host, "Ping", ProbeStatus::Available, 3);
        r.scanned_at = pass;
        return r;
    }

    std::int64_t pass = 2'000'000'000;

    ScopedLogo logo;
};

}  // namespace

// A web server that is stopped refuses connections: with the default
// setting that is an outage that alarms; with "timeouts only" it is not.
TEST_F(MainWindowDependencyGui, AStoppedLoopbackServiceAlarms)
{
    for (const char* host : {"gw.example", "sw.example", "printer.example", "alone.example"})
        ASSERT_EQ(targets->removeTarget(host), TargetStore::Change::Made);
    net_test::ClosedTcpPort stopped;
    targets->addTarget(target("127.0.0.1", {service("Web", Protocol::TCP, stopped.port())}));
    for (const int alarmOn : {kAlarmOnEveryFailure, kAlarmOnTimeouts}) {
        SCOPED_TRACE(alarmOn);
        settings->setAlarmOn(alarmOn);
        open(realSensor());
        ASSERT_TRUE(WaitFor([&] { return cell("127.0.0.1", "Web") == tr("probe.refused"); },
                            std::chrono::seconds(10)));
        testsupport::Pump(std::chrono::milliseconds(50));
        if (alarmOn == kAlarmOnEveryFailure) {
            EXPECT_GE(window->alarmsRaised(), 1);
            EXPECT_EQ(background("127.0.0.1", "Web"), listcolours::alarming());
            EXPECT_EQ(window->iconState(), IconState::SomeFailing);
        } else {
            EXPECT_EQ(window->alarmsRaised(), 0);
            EXPECT_EQ(background("127.0.0.1", "Web"), listcolours::failed());
            // The badge counts what alarms.
            EXPECT_EQ(window->iconState(), IconState::AllAvailable);
        }
        close();
    }
}

// The real scheduler and probes, each host on its own loopback address: a
// gateway whose port refuses holds the hosts behind it down however the
// results of the pass are batched; once it answers, the next host that
// still fails alarms and holds the last one down.
TEST_F(MainWindowDependencyGui, ALoopbackParentThatFailsHoldsItsHostsDownInRealPasses)
{
    for (const char* host : {"gw.example", "sw.example", "printer.example", "alone.example"})
        ASSERT_EQ(targets->removeTarget(host), TargetStore::Change::Made);
    struct Port {
        int fd = -1;
        std::uint16_t port = 0;
        explicit Port(const std::string& address) { fd = net_test::boundSocket(address, SOCK_STREAM, port); }
        ~Port() { ::close(fd); }
    };
    // Bound but not listening: connections are refused until listen().
    Port gw("127.0.0.2"), sw("127.0.0.3"), printer("127.0.0.4");
    targets->addTarget(target("127.0.0.2", {service("Web", Protocol::TCP, gw.port)}));
    Target swTarget = target("127.0.0.3", {service("Web", Protocol::TCP, sw.port)});
    swTarget.parent = "127.0.0.2";
    targets->addTarget(swTarget);
    Target printerTarget = target("127.0.0.4", {service("Web", Protocol::TCP, printer.port)});
    printerTarget.parent = "127.0.0.3";
    targets->addTarget(printerTarget);

    open(realSensor());  // the first pass has been applied
    ASSERT_EQ(cell("127.0.0.2", "Web"), tr("probe.refused"));
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_EQ(window->waitingResults(), 0u);
    for (const char* host : {"127.0.0.3", "127.0.0.4"}) {
        EXPECT_EQ(cell(host, "Web"), wxString::Format(tr("main.unreachable_via"), "127.0.0.2")) << host;
        EXPECT_EQ(background(host, "Web"), listcolours::unreachable()) << host;
    }
    EXPECT_TRUE(window->lastOutageMessage().Contains(wxString::Format(tr("notification.holding_down"), 2)))
        << window->lastOutageMessage();

    ASSERT_EQ(::listen(gw.fd, 16), 0);
    window->scheduler()->requestScanNow();
    ASSERT_TRUE(WaitFor([&] { return cell("127.0.0.2", "Web").EndsWith(" ms") && window->waitingResults() == 0 &&
                                     cell("127.0.0.4", "Web").Contains("127.0.0.3"); },
                        std::chrono::seconds(10)))
        << cell("127.0.0.4", "Web");
    EXPECT_EQ(window->alarmsRaised(), 2);
    EXPECT_EQ(background("127.0.0.3", "Web"), listcolours::alarming());
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.outage_one"), "127.0.0.3", "Web") + "\n" +
                  wxString::Format(tr("notification.holding_down"), 1));
}

// A target's own choice wins over the global one, both ways.
TEST_F(MainWindowDependencyGui, ATargetsOwnAlarmOnWins)
{
    Target alone = *targets->find("alone.example");
    alone.alarmOnOverride = kAlarmOnTimeouts;
    targets->updateTarget(alone);
    Target gw = *targets->find("gw.example");
    gw.alarmOnOverride = kAlarmOnEveryFailure;
    targets->updateTarget(gw);
    settings->setAlarmOn(kAlarmOnTimeouts);
    open();
    window->applyResults({down("alone.example", ProbeStatus::Refused)});
    EXPECT_EQ(window->alarmsRaised(), 0);
    window->applyResults({down("gw.example", ProbeStatus::Error)});
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_EQ(background("gw.example", "Ping"), listcolours::alarming());
}

// The held-down colour is its own and its text stays readable whichever of
// the five themes is chosen.
TEST_F(MainWindowDependencyGui, HostsBehindADownParentAreReadableInEveryTheme)
{
    open();
    window->applyResults({down("sw.example"), down("gw.example")});
    for (int theme = 0; theme < 5; ++theme) {
        SCOPED_TRACE(theme);
        command(cmd::ThemeFirst + theme);
        const wxColour back = background("sw.example", "Ping");
        ASSERT_EQ(back, listcolours::unreachable());
        for (const wxColour& other : {listcolours::alarming(), listcolours::failed(), listcolours::timeout(),
                                      listcolours::available()})
            EXPECT_NE(back, other);
        const wxColour text = rows().GetCellTextColour(rowOf("sw.example"), columnOf("Ping"));
        EXPECT_GE(contrast::Ratio(text, back), 4.5) << text.GetAsString(wxC2S_HTML_SYNTAX);
    }
}

TEST_F(MainWindowDependencyGui, HostsBehindADownParentReadUnreachableAndStayQuiet)
{
    open();
    // One batch, children first as the scheduler may deliver them.
    window->applyResults({down("printer.example"), down("sw.example"), down("gw.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_EQ(background("gw.example", "Ping"), listcolours::alarming());
    // The farthest parent that is down is the one named.
    for (const char* child : {"sw.example", "printer.example"}) {
        SCOPED_TRACE(child);
        EXPECT_EQ(cell(child, "Ping"), wxString::Format(tr("main.unreachable_via"), "gw.example"));
        EXPECT_EQ(background(child, "Ping"), listcolours::unreachable());
    }
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.outage_one"), "gw.example", "Ping") + "\n" +
                  wxString::Format(tr("notification.holding_down"), 2));

    // Later failures behind it raise nothing, also when they come alone.
    pass += 60;
    window->applyResults({down("printer.example", ProbeStatus::Refused)});
    window->applyResults({down("gw.example"), down("sw.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    // A rebuilt list shows the same.
    window->resetList(false);
    EXPECT_EQ(cell("printer.example", "Ping"), wxString::Format(tr("main.unreachable_via"), "gw.example"));
    EXPECT_EQ(background("printer.example", "Ping"), listcolours::unreachable());

    // The gateway is back, the switch still is not: it alarms and now holds
    // the printer down.
    pass += 60;
    window->applyResults({down("printer.example"), down("sw.example"), up("gw.example")});
    EXPECT_EQ(window->alarmsRaised(), 2);
    EXPECT_EQ(background("sw.example", "Ping"), listcolours::alarming());
    EXPECT_EQ(cell("printer.example", "Ping"), wxString::Format(tr("main.unreachable_via"), "sw.example"));
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.outage_one"), "sw.example", "Ping") + "\n" +
                  wxString::Format(tr("notification.holding_down"), 1));

    // The switch is back too: the printer still fails and alarms by itself.
    pass += 60;
    window->applyResults({down("printer.example"), up("sw.example")});
    EXPECT_EQ(window->alarmsRaised(), 3);
    EXPECT_EQ(background("printer.example", "Ping"), listcolours::alarming());
    EXPECT_EQ(cell("printer.example", "Ping"), tr("probe.timeout"));
    // A host behind nothing alarms as ever.
    window->applyResults({down("alone.example")});
    EXPECT_EQ(window->alarmsRaised(), 4);
}

// The scheduler hands results over as they come: a child's failure that
// comes before its parent's result of the same pass waits for it, and is
// judged by itself at the end of the pass if the parent's never comes.
TEST_F(MainWindowDependencyGui, AChildsFailureWaitsForItsParentsResultOfThePass)
{
    open();
    window->applyResults({up("gw.example"), up("sw.example"), up("printer.example")});
    pass += 60;
    window->applyResults({down("printer.example")});
    EXPECT_EQ(window->alarmsRaised(), 0);
    EXPECT_EQ(window->waitingResults(), 1u);
    EXPECT_EQ(cell("printer.example", "Ping"), tr("probe.timeout"));
    EXPECT_NE(background("printer.example", "Ping"), listcolours::alarming());
    window->applyResults({down("sw.example")});
    EXPECT_EQ(window->alarmsRaised(), 0) << "the switch waits for the gateway in its turn";
    window->applyResults({down("gw.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_EQ(window->waitingResults(), 0u);
    EXPECT_EQ(cell("printer.example", "Ping"), wxString::Format(tr("main.unreachable_via"), "gw.example"));
    EXPECT_EQ(cell("sw.example", "Ping"), wxString::Format(tr("main.unreachable_via"), "gw.example"));
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.outage_one"), "gw.example", "Ping") + "\n" +
                  wxString::Format(tr("notification.holding_down"), 2));

    pass += 60;
    window->applyResults({up("gw.example"), up("sw.example"), up("printer.example")});
    pass += 60;
    window->applyResults({down("printer.example")});
    EXPECT_EQ(window->waitingResults(), 1u);
    window->settleWaitingResults(true);  // the pass ended without the switch's result
    EXPECT_EQ(window->waitingResults(), 0u);
    EXPECT_EQ(window->alarmsRaised(), 2);
    EXPECT_EQ(background("printer.example", "Ping"), listcolours::alarming());
}

TEST_F(MainWindowDependencyGui, AParentSwitchedOffOrDeletedHoldsNothingDown)
{
    Target gw = *targets->find("gw.example");
    gw.enabled = false;
    targets->updateTarget(gw);
    open();
    window->applyResults({down("gw.example"), down("sw.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_EQ(background("sw.example", "Ping"), listcolours::alarming());
    close();

    ASSERT_EQ(targets->removeTarget("sw.example"), TargetStore::Change::Made);
    open();
    window->applyResults({down("printer.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    EXPECT_EQ(cell("printer.example", "Ping"), tr("probe.timeout"));
}

// In the once mode a reminder comes after the set minutes while the outage
// lasts, saying how long it has lasted; one notification per batch still,
// and a target that says "never" gets none.
TEST_F(MainWindowDependencyGui, RemindersSayHowLongTheOutageLasts)
{
    Target gw = *targets->find("gw.example");
    gw.remindMinutes = 0;
    targets->updateTarget(gw);
    settings->setRemindMinutes(10);
    std::int64_t clock = 1'000'000;
    open();
    window->setAlarmClock([&] { return clock; });
    window->applyResults({down("alone.example"), down("gw.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    clock += 599;
    window->applyResults({down("alone.example"), down("gw.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    clock += 1;
    window->applyResults({down("alone.example"), down("gw.example")});
    EXPECT_EQ(window->alarmsRaised(), 2);
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.reminder_one"), "alone.example", "Ping",
                               wxString::Format(tr("notification.duration_minutes"), 10LL)));
    EXPECT_EQ(background("alone.example", "Ping"), listcolours::alarming());

    // Two reminders in one batch: one notification naming the longest.
    Target printer = *targets->find("printer.example");
    printer.parent.clear();
    targets->updateTarget(printer);
    window->resetList(false);
    clock += 60;
    window->applyResults({down("printer.example")});
    EXPECT_EQ(window->alarmsRaised(), 3);
    clock += 600 + 3 * 3600;
    window->applyResults({down("alone.example"), down("printer.example")});
    EXPECT_EQ(window->alarmsRaised(), 4);
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.reminder_many"), 2,
                               wxString::Format(tr("notification.duration_hours"), 3LL, 21LL)));

    // The daemon gets the reminder as one more notification (where there
    // is one to ask).
    settings->setOsNotifications(true);
    const int before = notificationsReceived();
    clock += 600;
    window->applyResults({down("alone.example")});
    EXPECT_EQ(window->alarmsRaised(), 5);
    EXPECT_EQ(window->lastOutageMessage(),
              wxString::Format(tr("notification.reminder_one"), "alone.example", "Ping",
                               wxString::Format(tr("notification.duration_hours"), 3LL, 31LL)));
    if (before < 0)
        GTEST_SKIP() << "no notification daemon to ask (dunstctl)";
    EXPECT_TRUE(WaitFor([&] { return notificationsReceived() == before + 1; }));
}

// Parents and the several-hosts mode of the dialog are covered where the
// dialog is; here the loop a file may bring: neither host holds the other.
TEST_F(MainWindowDependencyGui, ALoopFromAFileHoldsNothingDown)
{
    Target gw = *targets->find("gw.example");
    gw.parent = "printer.example";
    targets->updateTarget(gw);
    open();
    window->applyResults({down("gw.example"), down("sw.example"), down("printer.example")});
    EXPECT_EQ(window->alarmsRaised(), 1);
    for (const char* host : {"gw.example", "sw.example", "printer.example"})
        EXPECT_EQ(background(host, "Ping"), listcolours::alarming()) << host;
}

// Pictures for a person to look at: the list with hosts held down, the
// dialog's alarm part and the preferences, in every theme and both
// languages. Run with TV_SCREENSHOT_DIR set (and GDK_SCALE as wanted).
TEST_F(MainWindowDependencyGui, Screenshots)
{
    const char* dir = std::getenv("TV_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TV_SCREENSHOT_DIR not set";
    const auto save = [&](wxWindow* w, const std::string& name) {
        w->Show();
        w->Raise();
        testsupport::WaitFor([&] { return w->IsShownOnScreen(); });
        testsupport::Pump(std::chrono::milliseconds(300));
        const double scale = w->GetContentScaleFactor();
        const wxRect r = w->GetScreenRect();
        const auto px = [&](int v) { return std::to_string(static_cast<int>(v * scale)); };
        const std::string command = "import -window root -crop " + px(r.width) + "x" + px(r.height) + "+" +
                                    px(r.x) + "+" + px(r.y) + " '" + dir + "/" + name + ".png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    for (const char* language : {"en", "de"}) {
        for (int theme = 0; theme < ThemeManager::kThemeCount; ++theme) {
            const std::string suffix = std::string(language) + "_theme" + std::to_string(theme);
            themes->setCurrent(theme);
            settings->setTheme(theme);
            Translations::instance().setLanguage(language);
            open();
            window->SetSize(wxSize(900, 420));
            window->list()->SelectRowById(wxString());
            ++pass;
            window->applyResults({down("printer.example"), down("sw.example"), down("gw.example"),
                                  down("alone.example", ProbeStatus::Refused)});
            save(window, "unreachable_" + suffix);
            {
                AddTargetWindow dialog(window, themes, targets, *targets->find("printer.example"));
                save(&dialog, "target_alarms_" + suffix);
                dialog.Hide();
            }
            close();
        }
    }
}
