// The main window's tray icon in real trays the test starts on its display:
// Debian's xfce4-panel (its status tray takes StatusNotifierItems) and
// trayer (XEmbed). The icon's pixels are read from the screen where the tray
// draws them, the badge turns red after an outage, and the right-click menu
// opens and restores the hidden window.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>

#include "tests/support/gui_desktop_tray.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/status_badge.h"
#include "ui/tray_icon.h"

using namespace uitest;
using namespace std::chrono_literals;
using testsupport::DesktopTray;
using testsupport::WaitFor;

namespace {

// The fixture's logo: a blue disc.
const wxColour kLogoBlue(40, 90, 200);

class MainWindowDesktopTrayGui : public MainWindowFixture, public ::testing::WithParamInterface<DesktopTray::Kind> {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        targets->addTarget(target("h.example", {service("Ping", Protocol::ICMP, 0)}));
    }

    // Where the colour shows in the tray, in screen coordinates.
    static std::optional<wxPoint> shownAt(const DesktopTray& tray, const wxColour& colour)
    {
        const auto at = DesktopTray::Find(tray.Grab(), colour);
        if (!at)
            return std::nullopt;
        return tray.Area().GetTopLeft() + *at;
    }

    ScopedLogo logo;
};

std::string KindName(const ::testing::TestParamInfo<DesktopTray::Kind>& info)
{
    return info.param == DesktopTray::Kind::XfcePanel ? "XfcePanel" : "Trayer";
}

} // namespace

TEST_P(MainWindowDesktopTrayGui, IconShowsWithItsBadgeAndItsMenuRestores)
{
    const DesktopTray::Kind kind = GetParam();
    if (!DesktopTray::Installed(kind))
        GTEST_SKIP() << "not installed";
    // The window first, the tray after it, as at a login where the program
    // starts before the panel is up.
    settings->setHideToTray(true);
    open();
    DesktopTray tray(kind);
    ASSERT_TRUE(tray.ok()) << tray.problem();
    const TrayKind expected = kind == DesktopTray::Kind::XfcePanel ? TrayKind::StatusNotifier : TrayKind::Toolkit;
    EXPECT_TRUE(WaitFor([&] { return window->trayIcon() != nullptr && window->trayIcon()->GetKind() == expected; },
                        5s))
        << "the icon did not move into the tray that came";
    ASSERT_NE(window->trayIcon(), nullptr);
    if (kind == DesktopTray::Kind::XfcePanel) {
        EXPECT_TRUE(WaitFor([&] { return !tray.RegisteredItems().empty(); }, 5s))
            << "the panel's watcher lists no item";
    }

    // The logo with the green badge, in the tray.
    std::optional<wxPoint> icon;
    EXPECT_TRUE(WaitFor([&] { return (icon = shownAt(tray, kLogoBlue)).has_value(); }, 5s))
        << "no icon in the tray";
    testsupport::SaveScreenshot(tray.Grab(), std::string("tray-") + KindName({GetParam(), 0}));
    EXPECT_TRUE(WaitFor([&] { return shownAt(tray, badgeColour(IconState::AllAvailable)).has_value(); }, 5s));

    // An outage: the red badge.
    window->applyResults({result("h.example", "Ping", ProbeStatus::Timeout)});
    EXPECT_TRUE(WaitFor([&] { return shownAt(tray, badgeColour(IconState::SomeFailing)).has_value(); }, 5s));
    testsupport::SaveScreenshot(tray.Grab(), std::string("tray-outage-") + KindName({GetParam(), 0}));
    ASSERT_TRUE(icon);

    // Hidden into the tray, the right-click menu's first entry brings it back.
    // The menu may run a loop of its own: the keys come from a timer.
    quietScheduler();
    wxIconizeEvent minimise(window->GetId(), true);
    minimise.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(minimise);
    ASSERT_FALSE(window->IsShown());
    wxTimer keys;
    int ticks = 0;
    keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        wxUIActionSimulator sim;
        if (ticks == 8) {  // the menu has had time to open
            sim.Char(WXK_DOWN);
        } else if (ticks == 10) {
            sim.Char(WXK_RETURN);
        } else if (ticks == 40 && !window->IsShown()) {
            sim.Char(WXK_ESCAPE);  // a menu that opened but did not restore goes away
        }
    });
    keys.Start(100);
    wxUIActionSimulator sim;
    sim.MouseMove(*icon);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(WaitFor([&] { return window->IsShown(); }, 6s)) << "the menu did not restore the window";
    keys.Stop();
}

INSTANTIATE_TEST_SUITE_P(Trays, MainWindowDesktopTrayGui,
                         ::testing::Values(DesktopTray::Kind::XfcePanel, DesktopTray::Kind::Trayer), KindName);
