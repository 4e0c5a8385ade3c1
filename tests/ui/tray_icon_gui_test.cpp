/*
 * Tests the tray icon in its two forms. A status notifier item registered with a watcher on the
 * test bus is preferred, the toolkit's own tray icon comes next, and otherwise there is none. Each
 * test runs its own StatusNotifierWatcher and reads the item's properties and menu over the bus
 * the way a desktop would, while Counting's callbacks record restore and exit clicks. The icon
 * writes its pictures as PNG files into a directory of its own and removes that directory when
 * destroyed.
 */
#include "ui/tray_icon.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/taskbar.h>

#include <filesystem>
#include <string>

#include "core/translations.h"
#include "tests/support/gui_status_notifier_watcher.h"
#include "tests/support/gui_support.h"
#include "ui/status_notifier_icon.h"
#include "ui/toolkit_tray_icon.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::NotifierItemAddress;
using testsupport::StatusNotifierWatcher;
using testsupport::WaitFor;

namespace {

// A solid square with an alpha channel, by default at the status notifier size.
wxBitmap Square(const wxColour& colour, int size = StatusNotifierIcon::kIconSize)
{
    wxImage image(size, size);
    image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
    image.InitAlpha();
    return wxBitmap(image);
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads texts from the source tree's lang folder; TearDown returns to English because one
        // test switches the shared Translations instance to German.
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
    }
    void TearDown() override { Translations::instance().setLanguage("en"); }

    TrayActions Counting()
    {
        // The first action is restore and the second exit, as the menu test bears out.
        return {[this] { ++restored; }, [this] { ++exited; }};
    }

    int restored = 0;
    int exited = 0;
};

// The item the watcher holds, once one has registered.
std::optional<NotifierItemAddress> RegisteredItem(const StatusNotifierWatcher& watcher)
{
    // Waits up to five seconds, then returns the latest registered item, or nothing if none came.
    WaitFor([&] { return !watcher.Items().empty(); }, 5s);
    const auto items = watcher.Items();
    if (items.empty())
        return std::nullopt;
    return items.back();
}

} // namespace

TEST(TrayKindTest, WatcherFirstThenToolkitThenNone)
{
    const struct {
        bool watcher, toolkit;
        TrayKind kind;
    } cases[] = {
        {true, true, TrayKind::StatusNotifier},
        {true, false, TrayKind::StatusNotifier},
        {false, true, TrayKind::Toolkit},
        {false, false, TrayKind::None},
    };
    // A watcher wins whatever the toolkit offers; only without one does the toolkit tray count.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseTrayKind(c.watcher, c.toolkit), c.kind) << c.watcher << c.toolkit;
    // No kind gives no icon.
    EXPECT_EQ(CreateTrayIcon(TrayKind::None, {}), nullptr);
}

TEST_F(TrayIconTest, DesktopWithAWatcherGetsAStatusNotifierItem)
{
    // A watcher already on the bus would make the check below meaningless.
    ASSERT_FALSE(StatusNotifierIcon::WatcherPresent()) << "the test bus already has a watcher";
    // Without a watcher, the choice rests on the toolkit alone.
    EXPECT_EQ(AvailableTrayKind(), wxTaskBarIcon::IsAvailable() ? TrayKind::Toolkit : TrayKind::None);
    {
        StatusNotifierWatcher watcher;
        ASSERT_TRUE(watcher.ok());
        EXPECT_TRUE(StatusNotifierIcon::WatcherPresent());
        EXPECT_EQ(AvailableTrayKind(), TrayKind::StatusNotifier);
        const auto icon = CreateTrayIcon(Counting());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetKind(), TrayKind::StatusNotifier);
    }
    // Once the watcher's scope ends, none is present again.
    EXPECT_FALSE(StatusNotifierIcon::WatcherPresent());
}

TEST_F(TrayIconTest, StatusNotifierItemShowsPictureTitleAndMenu)
{
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    auto icon = std::make_unique<StatusNotifierIcon>(Counting());
    ASSERT_TRUE(icon->SetIcon(Square(*wxGREEN), "Tellurivane - monitoring"));
    const auto item = RegisteredItem(watcher);
    ASSERT_TRUE(item) << "the item never registered with the watcher";
    EXPECT_TRUE(icon->IsIconShown());

    EXPECT_EQ(watcher.ItemProperty(*item, "Id"), "tellurivane");
    EXPECT_EQ(watcher.ItemProperty(*item, "Status"), "Active");
    EXPECT_EQ(watcher.ItemProperty(*item, "Title"), "Tellurivane - monitoring");
    const auto themePath = watcher.ItemProperty(*item, "IconThemePath");
    ASSERT_TRUE(themePath);
    // The host looks pictures up in the directory the icon reports.
    EXPECT_EQ(*themePath, icon->GetIconDirectory());

    // The picture the host loads is the one given.
    const auto loaded = [&](const std::string& name) {
        // A picture's path is the theme path plus its icon name and .png.
        return wxImage(wxString::FromUTF8(*themePath + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
    };
    const auto green = watcher.ItemProperty(*item, "IconName");
    ASSERT_TRUE(green);
    wxImage shown = loaded(*green);
    ASSERT_TRUE(shown.IsOk());
    EXPECT_EQ(shown.GetWidth(), StatusNotifierIcon::kIconSize);
    // The saved picture keeps the size and colour it was given.
    EXPECT_EQ(wxColour(shown.GetRed(5, 5), shown.GetGreen(5, 5), shown.GetBlue(5, 5)), *wxGREEN);

    // A new state badge is a new picture under a new name; the same picture
    // again is the same name.
    ASSERT_TRUE(icon->SetIcon(Square(*wxRED), "Tellurivane - paused"));
    // The name changes only after the update reaches the watcher, so it is polled for up to three
    // seconds.
    ASSERT_TRUE(WaitFor([&] { return watcher.ItemProperty(*item, "IconName") != green; }, 3s));
    const auto red = watcher.ItemProperty(*item, "IconName");
    shown = loaded(*red);
    EXPECT_EQ(wxColour(shown.GetRed(5, 5), shown.GetGreen(5, 5), shown.GetBlue(5, 5)), *wxRED);
    EXPECT_EQ(watcher.ItemProperty(*item, "Title"), "Tellurivane - paused");
    ASSERT_TRUE(icon->SetIcon(Square(*wxGREEN), "Tellurivane - monitoring"));
    EXPECT_TRUE(WaitFor([&] { return watcher.ItemProperty(*item, "IconName") == green; }, 3s));
    EXPECT_FALSE(icon->SetIcon(wxBitmap(), "nothing")) << "an invalid picture is refused";

    // The menu: restore, separator, exit; each entry does what it says.
    const auto menu = watcher.ItemMenu(*item);
    ASSERT_EQ(menu.size(), 3u);
    // Labels mark their mnemonic letter with an underscore.
    EXPECT_EQ(menu[0].label, "_Restore");
    EXPECT_EQ(menu[1].type, "separator");
    EXPECT_EQ(menu[2].label, "E_xit");
    // Each click reaches only the matching callback; the other counter stays put.
    ASSERT_TRUE(watcher.ClickMenu(*item, menu[0].id));
    EXPECT_TRUE(WaitFor([&] { return restored == 1; }, 3s));
    EXPECT_EQ(exited, 0);
    ASSERT_TRUE(watcher.ClickMenu(*item, menu[2].id));
    EXPECT_TRUE(WaitFor([&] { return exited == 1; }, 3s));
    EXPECT_EQ(restored, 1);

    // The menu follows the language at the next picture.
    Translations::instance().setLanguage("de");
    ASSERT_TRUE(icon->SetIcon(Square(*wxRED), "Tellurivane - angehalten"));
    EXPECT_TRUE(WaitFor([&] {
        const auto entries = watcher.ItemMenu(*item);
        return entries.size() == 3 && entries[0].label == "_Wiederherstellen" && entries[2].label == "_Beenden";
    }, 3s));

    // Gone with the icon: its pictures.
    const std::string dir = icon->GetIconDirectory();
    EXPECT_TRUE(fs::is_directory(dir));
    icon.reset();
    // Destroying the icon removes its picture directory.
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(TrayIconTest, StatusNotifierItemIsNotShownOnceTheWatcherLeaves)
{
    auto watcher = std::make_unique<StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->ok());
    StatusNotifierIcon icon(Counting());
    EXPECT_FALSE(icon.IsIconShown()) << "nothing shown before a picture";
    ASSERT_TRUE(icon.SetIcon(Square(*wxBLUE), "Tellurivane"));
    EXPECT_TRUE(icon.IsIconShown());
    // With the watcher gone, the icon reports itself hidden within three seconds, and a new
    // watcher gets the item registered again without any call on the icon.
    watcher.reset();
    EXPECT_TRUE(WaitFor([&] { return !icon.IsIconShown(); }, 3s));
    watcher = std::make_unique<StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->ok());
    EXPECT_TRUE(WaitFor([&] { return icon.IsIconShown(); }, 3s));
    EXPECT_TRUE(RegisteredItem(*watcher)) << "the item registers again with a new watcher";
}

TEST_F(TrayIconTest, ToolkitIconShowsWhereTheToolkitHasATray)
{
    // Skips where the display offers no toolkit tray.
    if (!wxTaskBarIcon::IsAvailable())
        GTEST_SKIP() << "no tray on this display";
    auto icon = CreateTrayIcon(TrayKind::Toolkit, Counting());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetKind(), TrayKind::Toolkit);
    // The toolkit icon works at 16 pixels, hence the 16-pixel square below.
    EXPECT_EQ(icon->GetIconSize(), 16);
    EXPECT_FALSE(icon->IsIconShown()) << "nothing shown before a picture";
    ASSERT_TRUE(icon->SetIcon(Square(*wxGREEN, 16), "Tellurivane - monitoring"));
    EXPECT_TRUE(icon->IsIconShown());
    EXPECT_FALSE(icon->SetIcon(wxBitmap(), "nothing"));
}
