// The main window's tray icon on a desktop whose tray is a StatusNotifier
// host (the test registers the watcher): the item shows the state badge and
// the tooltip as its title, its menu restores and exits, and a start
// minimised goes to the tray only where the icon can be seen.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/gui_status_notifier_watcher.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/status_badge.h"
#include "ui/tray_icon.h"

using namespace uitest;
using namespace std::chrono_literals;
using testsupport::NotifierItemAddress;
using testsupport::WaitFor;

namespace {

class MainWindowTrayGui : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        targets->addTarget(target("h.example", {service("Ping", Protocol::ICMP, 0)}));
    }

    // The colour at the badge's centre of the picture the host shows now.
    wxColour shownBadge(const NotifierItemAddress& item)
    {
        const auto dir = watcher.ItemProperty(item, "IconThemePath");
        const auto name = watcher.ItemProperty(item, "IconName");
        if (!dir || !name)
            return {};
        const wxImage image(wxString::FromUTF8(*dir + "/" + *name + ".png"), wxBITMAP_TYPE_PNG);
        if (!image.IsOk())
            return {};
        const BadgeGeometry g = badgeGeometry(image.GetWidth(), image.GetHeight());
        const int x = static_cast<int>(g.cx), y = static_cast<int>(g.cy);
        return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    }

    std::optional<NotifierItemAddress> registeredItem()
    {
        WaitFor([&] { return !watcher.Items().empty(); }, 5s);
        const auto items = watcher.Items();
        return items.empty() ? std::nullopt : std::optional(items.back());
    }

    ScopedLogo logo;
    testsupport::StatusNotifierWatcher watcher;
};

} // namespace

TEST_F(MainWindowTrayGui, StatusNotifierItemFollowsTheStateAndItsMenuWorks)
{
    ASSERT_TRUE(watcher.ok());
    settings->setHideToTray(true);
    open();
    ASSERT_NE(window->trayIcon(), nullptr);
    EXPECT_EQ(window->trayIcon()->GetKind(), TrayKind::StatusNotifier);
    const auto item = registeredItem();
    ASSERT_TRUE(item) << "the window's item never registered";

    // After the first pass every service answers: the green badge.
    EXPECT_EQ(window->iconState(), IconState::AllAvailable);
    EXPECT_EQ(shownBadge(*item), badgeColour(IconState::AllAvailable));
    EXPECT_EQ(watcher.ItemProperty(*item, "Title"), tr("tray.tooltip").utf8_string());

    // A timeout turns it red; pausing grey, with the paused tooltip as title.
    window->applyResults({result("h.example", "Ping", ProbeStatus::Timeout)});
    EXPECT_TRUE(WaitFor([&] { return shownBadge(*item) == badgeColour(IconState::SomeFailing); }, 3s));
    quietScheduler();
    window->updatePausedState();
    EXPECT_TRUE(WaitFor([&] { return shownBadge(*item) == badgeColour(IconState::Paused); }, 3s));
    EXPECT_EQ(watcher.ItemProperty(*item, "Title"), tr("tray.tooltip_paused").utf8_string());

    // Minimising hides the window; the menu's restore brings it back.
    wxIconizeEvent minimise(window->GetId(), true);
    minimise.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(minimise);
    EXPECT_FALSE(window->IsShown());
    const auto menu = watcher.ItemMenu(*item);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[1].type, "separator");
    ASSERT_TRUE(watcher.ClickMenu(*item, menu[0].id));
    EXPECT_TRUE(WaitFor([&] { return window->IsShown(); }, 3s));

    // Exit closes the window without asking.
    wxWindow* closing = window;
    ASSERT_TRUE(watcher.ClickMenu(*item, menu[2].id));
    EXPECT_TRUE(WaitFor([&] {
        return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), closing) == wxTopLevelWindows.end();
    }, 5s));
    window = nullptr;
}

TEST_F(MainWindowTrayGui, StartedMinimisedGoesToTheTrayOnlyWhereItsIconShows)
{
    ASSERT_TRUE(watcher.ok());
    const struct {
        const char* name;
        bool hideToTray;
        bool minimized;
        bool shown;
    } cases[] = {
        {"tray wanted", true, true, false},
        {"no tray wanted", false, true, true},
        {"normal start", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setHideToTray(c.hideToTray);
        window = new MainWindow(tr("app.window_title"), wxDefaultPosition, wxSize(800, 600), themes, settings,
                                database, targets, std::make_shared<InstantSensor>());
        window->showAtStart(c.minimized);
        EXPECT_EQ(window->IsShown(), c.shown);
        if (c.hideToTray) {
            ASSERT_NE(window->trayIcon(), nullptr);
            EXPECT_TRUE(window->trayIcon()->IsIconShown());
        } else {
            EXPECT_EQ(window->trayIcon(), nullptr);
        }
        // (Whether a shown window is iconified is the window manager's call,
        // and the test display has none.)
        close();
    }
}

TEST_F(MainWindowTrayGui, WithoutAPictureAStartMinimisedStaysInSight)
{
    // The logo cannot be read: the item has nothing to show, so a window
    // hidden into it could not be found again.
    ASSERT_TRUE(watcher.ok());
    testsupport::TempDir empty;
    testsupport::ProgramFilesAt nothing{{empty.path()}};
    settings->setHideToTray(true);
    window = new MainWindow(tr("app.window_title"), wxDefaultPosition, wxSize(800, 600), themes, settings, database,
                            targets, std::make_shared<InstantSensor>());
    window->showAtStart(true);
    EXPECT_TRUE(window->IsShown());
    if (window->trayIcon() != nullptr) {
        EXPECT_FALSE(window->trayIcon()->IsIconShown());
    }
    close();
}
