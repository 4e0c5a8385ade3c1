/*
 * Drive PreferencesWindow against an AppConfig whose file lives in a temporary directory: the
 * controls must show the stored settings, OK must write the whole file and flag in Changes()
 * exactly the settings that changed, and every way of cancelling must leave the file untouched.
 * Input goes through simulated clicks and keys inside RunModal, so the dialog's own event handling
 * decides the outcome. Further tests cover clamping of the spin fields, the hide-to-tray option on
 * a desktop without a tray, and the login autostart entry, which XDG_CONFIG_HOME redirects into
 * the same directory.
 */
#include "ui/preferences_window.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/translations.h"
#include "core/autostart_entry.h"
#include "core/program_files.h"
#include "tests/core/core_test_util.h"
#include "tests/support/gui_dialog_driver.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Input;
using testsupport::RunModal;

class PreferencesWindowTest : public ::testing::Test {
protected:
    // English is loaded so that labels compare against literals. The config file does not exist
    // yet, so load leaves the settings at their defaults.
    void SetUp() override
    {
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        settings = std::make_shared<AppConfig>(wxString::FromUTF8(ConfigPath()));
        settings->load();
        themes = std::make_shared<ThemeManager>();
    }

    // Converted from a path so that it can go to AppConfig and std::ifstream alike.
    std::string ConfigPath() const { return dir / "tellurivane.conf"; }

    // Reads the exact bytes; a missing file gives an empty string.
    std::string ConfigText() const
    {
        std::ifstream in(ConfigPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    /// The dialog as on a desktop with a tray, whatever the test display has.
    std::unique_ptr<PreferencesWindow> Open()
    {
        auto d = std::make_unique<PreferencesWindow>(nullptr, settings, themes);
        d->SetTrayAvailable(true);
        return d;
    }

    // The buttons are found by their fixed ids.
    static wxWindow* Ok(wxDialog& d) { return d.FindWindow(PreferencesWindow::kOkId); }
    static wxWindow* Cancel(wxDialog& d) { return d.FindWindow(PreferencesWindow::kCancelId); }

    /// Changes every control away from the defaults through the pointer and the keyboard.
    static void ChangeEverything(PreferencesWindow& d)
    {
        Input::Click(d.GetHideToTray());
        Input::Click(d.GetLargeText());
        Input::Click(d.GetThemeColorsOnly());
        Input::Click(d.GetOsNotifications());
        Input::Click(d.GetShowGroups());
        // Leaves the focus in the scan period field, which the keyboard steps below depend on.
        Input::TypeInto(d.GetScanPeriod(), "120");
        // Back to the choice: Shift+Tab from the spin control, then two items down.
        Input::Key(WXK_TAB, wxMOD_SHIFT);
        // Two steps down from the default first item select uptime mode 2.
        Input::Key(WXK_DOWN);
        Input::Key(WXK_DOWN);
        Input::TypeInto(d.GetHistoryDays(), "7");
        // The third radio button stores alarm mode 2.
        Input::Click(d.GetAlarmButton(2));
        Input::Click(d.GetAlarmWhenSlow());
        // The focus then rests in the reminder field for the Shift+Tab that follows; the Up key
        // moves alarmOn from its default of 1 to 0.
        Input::TypeInto(d.GetRemindMinutes(), "15");
        // Back to the choice before it: timeouts only.
        Input::Key(WXK_TAB, wxMOD_SHIFT);
        Input::Key(WXK_UP);
    }

    // Declared before configHome, because members are built in order and configHome takes its path
    // from dir.
    testsupport::TempDir dir;
    // The login start entry goes into the test's own directory, never the user's.
    apptest::ScopedEnv configHome{"XDG_CONFIG_HOME", dir / "config"};
    std::shared_ptr<AppConfig> settings;
    std::shared_ptr<ThemeManager> themes;
};

TEST_F(PreferencesWindowTest, ControlsShowTheSettings)
{
    settings->setHideToTray(true);
    settings->setLargeText(false);
    settings->setThemeColorsOnly(true);
    settings->setOsNotifications(false);
    settings->setShowGroups(true);
    // Uptime mode 2 selects the third item; a scan period of 245 and history days of 0 both lie
    // inside their fields' ranges.
    settings->setUptimeMode(2);
    settings->setScanPeriod(245);
    settings->setAlarmMode(2);
    settings->setHistoryDays(0);
    auto d = Open();
    EXPECT_TRUE(d->GetHideToTray()->GetValue());
    EXPECT_FALSE(d->GetLargeText()->GetValue());
    EXPECT_TRUE(d->GetThemeColorsOnly()->GetValue());
    EXPECT_FALSE(d->GetOsNotifications()->GetValue());
    EXPECT_TRUE(d->GetShowGroups()->GetValue());
    EXPECT_EQ(d->GetUptimeMode()->GetSelection(), 2);
    EXPECT_EQ(d->GetScanPeriod()->GetValue(), 245);
    EXPECT_EQ(d->GetHistoryDays()->GetValue(), 0);
    EXPECT_FALSE(d->GetAlarmButton(0)->GetValue());
    EXPECT_FALSE(d->GetAlarmButton(1)->GetValue());
    EXPECT_TRUE(d->GetAlarmButton(2)->GetValue());

    // Labels, items and identity.
    EXPECT_EQ(d->GetTitle(), "Preferences");
    EXPECT_EQ(d->GetName(), "dialog");
    EXPECT_FALSE(d->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(d->GetHideToTray()->GetId(), PreferencesWindow::kHideToTrayId);
    EXPECT_EQ(d->GetScanPeriod()->GetId(), PreferencesWindow::kScanPeriodId);
    EXPECT_EQ(d->GetScanPeriod()->GetName(), "wxSpinCtrl");
    EXPECT_EQ(d->GetScanPeriod()->GetMin(), 30);
    EXPECT_EQ(d->GetScanPeriod()->GetMax(), 600);
    EXPECT_EQ(d->GetHistoryDays()->GetId(), PreferencesWindow::kHistoryDaysId);
    EXPECT_EQ(d->GetHistoryDays()->GetMin(), 0);
    EXPECT_EQ(d->GetHistoryDays()->GetMax(), 3650);
    EXPECT_EQ(d->GetHistoryDays()->GetToolTipText(),
              "Older single checks are deleted, but never those of the last 8 days; daily totals and "
              "all-time figures stay.");
    ASSERT_EQ(d->GetUptimeMode()->GetCount(), 4u);
    EXPECT_EQ(d->GetUptimeMode()->GetString(0), "None");
    EXPECT_EQ(d->GetUptimeMode()->GetString(3), "All time");
    EXPECT_EQ(dynamic_cast<wxGradientButton*>(Ok(*d))->GetLabel(), "OK");
    EXPECT_EQ(dynamic_cast<wxGradientButton*>(Cancel(*d))->GetLabel(), "Cancel");
    // The dialog must open at least 400 by 440 device-independent pixels.
    EXPECT_GE(d->GetSize().x, d->FromDIP(400));
    EXPECT_GE(d->GetSize().y, d->FromDIP(440));
}

TEST_F(PreferencesWindowTest, OkWritesEveryChangeAndReportsIt)
{
    auto d = Open();
    const int result = RunModal(*d, [&] {
        ChangeEverything(*d);
        Input::Click(Ok(*d));
    });
    // Every control moved away from its default, so every change flag must be set.
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(settings->hideToTray());
    EXPECT_TRUE(settings->largeText());
    EXPECT_TRUE(settings->themeColorsOnly());
    EXPECT_FALSE(settings->osNotifications());
    EXPECT_FALSE(settings->showGroups());
    EXPECT_EQ(settings->uptimeMode(), 2);
    EXPECT_EQ(settings->scanPeriod(), 120);
    EXPECT_EQ(settings->alarmMode(), 2);
    EXPECT_EQ(settings->historyDays(), 7);
    EXPECT_TRUE(settings->alarmWhenSlow());
    EXPECT_EQ(settings->alarmOn(), 0);
    EXPECT_EQ(settings->remindMinutes(), 15);
    // The whole file is compared, so its key order and its untouched keys, such as TlsWarnDays=14,
    // are checked as well.
    EXPECT_EQ(ConfigText(), "[General]\nTheme=1\nLanguage=en\nHideToTray=1\nScanPeriod=120\nAlarmMode=2\n"
                            "LargeText=1\nUptimeMode=2\nThemeColorsOnly=1\nOsNotifications=0\nShowGroups=0\n"
                            "StartAtLogin=0\nHistoryDays=7\nAlarmWhenSlow=1\nTlsWarnDays=14\nAlarmOn=0\n"
                            "RemindMinutes=15\n");
    const PreferenceChanges& c = d->Changes();
    EXPECT_TRUE(c.hideToTray && c.largeText && c.themeColorsOnly && c.osNotifications && c.showGroups &&
                c.uptimeMode && c.scanPeriod && c.alarmMode && c.historyDays && c.alarmWhenSlow && c.alarmOn &&
                c.remindMinutes);
}

// On a desktop without a tray the option did nothing and said nothing.
TEST_F(PreferencesWindowTest, WithoutATrayHideInTheTrayIsDisabledWithAHintAndKept)
{
    settings->setHideToTray(true);
    auto d = Open();
    EXPECT_TRUE(d->GetHideToTray()->IsEnabled());
    EXPECT_FALSE(d->GetNoTrayHint()->IsShown());
    // Switching at run time disables the option, shows the hint and lays the dialog out again.
    d->SetTrayAvailable(false);
    EXPECT_FALSE(d->GetHideToTray()->IsEnabled());
    ASSERT_TRUE(d->GetNoTrayHint()->IsShown());
    wxString hintText = d->GetNoTrayHint()->GetLabel();
    // The hint is wrapped to the dialog's width, so line breaks are turned back into spaces before
    // the comparison.
    hintText.Replace("\n", " ");  // wrapped to the dialog's width
    EXPECT_EQ(hintText, tr("preferences.hide_to_tray_no_tray"));
    EXPECT_EQ(d->GetHideToTray()->GetToolTipText(), tr("preferences.hide_to_tray_no_tray"));
    // The dialog grew to hold the hint, which sits under its option.
    const wxSize best = d->GetBestSize();
    EXPECT_GE(d->GetSize().x, best.x);
    EXPECT_GE(d->GetSize().y, best.y);
    EXPECT_GE(d->GetNoTrayHint()->GetPosition().y, d->GetHideToTray()->GetRect().GetBottom());
    // A click on the disabled option changes nothing, and the setting is kept
    // for a desktop that has a tray.
    const int result = RunModal(*d, [&] {
        Input::Click(d->GetHideToTray());
        Input::Click(Ok(*d));
    });
    EXPECT_EQ(result, wxID_OK);
    // The stored true survives OK because the disabled checkbox never changed.
    EXPECT_TRUE(settings->hideToTray());
    EXPECT_FALSE(d->Changes().hideToTray);
    // Back on a desktop with a tray.
    d->SetTrayAvailable(true);
    EXPECT_TRUE(d->GetHideToTray()->IsEnabled());
    EXPECT_FALSE(d->GetNoTrayHint()->IsShown());
}

TEST_F(PreferencesWindowTest, OkWithoutChangesStillWritesAndReportsNothing)
{
    // Confirms that the file is created by OK itself and not by SetUp.
    ASSERT_FALSE(std::filesystem::exists(ConfigPath()));
    auto d = Open();
    const int result = RunModal(*d, [&] { Input::Click(Ok(*d)); });
    EXPECT_EQ(result, wxID_OK);
    // With nothing changed, the file holds every default: ScanPeriod=60, AlarmMode=1,
    // HistoryDays=30, AlarmOn=1.
    EXPECT_EQ(ConfigText(), "[General]\nTheme=1\nLanguage=en\nHideToTray=0\nScanPeriod=60\nAlarmMode=1\n"
                            "LargeText=0\nUptimeMode=0\nThemeColorsOnly=0\nOsNotifications=1\nShowGroups=1\n"
                            "StartAtLogin=0\nHistoryDays=30\nAlarmWhenSlow=0\nTlsWarnDays=14\nAlarmOn=1\n"
                            "RemindMinutes=0\n");
    EXPECT_FALSE(d->Changes().any());
}

// Only the one clicked option may be flagged; all the others must stay clear.
TEST_F(PreferencesWindowTest, OnlyTheChangedSettingIsReported)
{
    auto d = Open();
    RunModal(*d, [&] {
        Input::Click(d->GetShowGroups());
        Input::Click(Ok(*d));
    });
    const PreferenceChanges& c = d->Changes();
    EXPECT_TRUE(c.showGroups);
    EXPECT_FALSE(c.hideToTray || c.largeText || c.themeColorsOnly || c.osNotifications || c.uptimeMode ||
                 c.scanPeriod || c.alarmMode || c.historyDays);
}

TEST_F(PreferencesWindowTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    const AutostartEntry entry;
    // XDG_CONFIG_HOME points into dir, so the entry is written there.
    ASSERT_EQ(entry.path(), dir / "config/autostart/tellurivane.desktop");
    auto d = Open();
    EXPECT_FALSE(d->GetStartAtLogin()->GetValue());
    EXPECT_EQ(d->GetStartAtLogin()->GetLabel(), "Start minimised at login");
    RunModal(*d, [&] {
        Input::Click(d->GetStartAtLogin());
        Input::Click(Ok(*d));
    });
    EXPECT_TRUE(settings->startAtLogin());
    EXPECT_TRUE(d->Changes().startAtLogin);
    EXPECT_NE(ConfigText().find("StartAtLogin=1\n"), std::string::npos);
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The entry's content must be exactly the text AutostartEntry builds for this executable.
    EXPECT_EQ(text, AutostartEntry::text(programfiles::executablePath()));

    d = Open();
    EXPECT_TRUE(d->GetStartAtLogin()->GetValue());
    RunModal(*d, [&] {
        Input::Click(d->GetStartAtLogin());
        Input::Click(Ok(*d));
    });
    EXPECT_FALSE(settings->startAtLogin());
    EXPECT_TRUE(d->Changes().startAtLogin);
    // Turning the option off removes the entry again.
    EXPECT_FALSE(entry.exists());

    // Off and staying off leaves an entry the user made alone.
    std::filesystem::create_directories(dir / "config/autostart");
    // An entry written by hand while the setting is off.
    std::ofstream(entry.path()) << "[Desktop Entry]\n";
    d = Open();
    // OK with the setting unchanged must neither delete that entry nor flag the setting.
    RunModal(*d, [&] { Input::Click(Ok(*d)); });
    EXPECT_TRUE(entry.exists());
    EXPECT_FALSE(d->Changes().startAtLogin);
}

// A directory in place of the entry makes the write fail. The test expects a single error box
// naming the file, the setting left off, no change flag, and the directory untouched.
TEST_F(PreferencesWindowTest, StartAtLoginThatCannotBeWrittenSaysWhyAndKeepsTheSetting)
{
    // A directory stands where the entry belongs.
    std::filesystem::create_directories(dir / "config/autostart/tellurivane.desktop/x");
    testsupport::MessageBoxCatcher boxes;
    auto d = Open();
    const int result = RunModal(*d, [&] {
        Input::Click(d->GetStartAtLogin());
        Input::Click(Ok(*d));
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_FALSE(settings->startAtLogin());
    EXPECT_FALSE(d->Changes().startAtLogin);
    EXPECT_NE(ConfigText().find("StartAtLogin=0\n"), std::string::npos);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].caption, "Error");
    EXPECT_TRUE(boxes.Messages()[0].message.StartsWith("Start at login could not be changed:\n"))
        << boxes.Messages()[0].message;
    EXPECT_TRUE(boxes.Messages()[0].message.Contains("tellurivane.desktop"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config/autostart/tellurivane.desktop/x"));
}

// Typed values are clamped to 30..600: "10" is stored as 30, "601" and "99999" as 600.
TEST_F(PreferencesWindowTest, ScanPeriodIsKeptWithinItsRange)
{
    struct Case {
        const char* typed;
        int stored;
    };
    for (const Case& c : {Case{"10", 30}, Case{"601", 600}, Case{"30", 30}, Case{"600", 600}, Case{"99999", 600}}) {
        SCOPED_TRACE(c.typed);
        auto d = Open();
        // Typed, then confirmed with Return while the field has the focus.
        const int result = RunModal(*d, [&] {
            // Return pressed in the spin field both confirms the typed value and closes the dialog
            // with OK.
            Input::TypeInto(d->GetScanPeriod(), c.typed);
            Input::Key(WXK_RETURN);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(settings->scanPeriod(), c.stored);
        EXPECT_NE(ConfigText().find("ScanPeriod=" + std::to_string(c.stored) + "\n"), std::string::npos);
    }
}

// 0 keeps every detail; the field takes nothing outside 0 to 3650 days.
TEST_F(PreferencesWindowTest, HistoryDaysAreKeptWithinTheirRange)
{
    struct Case {
        const char* typed;
        int stored;
    };
    // 0 and 3650 are kept as they are; "99999" is stored as 3650.
    for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"3650", 3650}, Case{"99999", 3650}}) {
        SCOPED_TRACE(c.typed);
        auto d = Open();
        const int result = RunModal(*d, [&] {
            Input::TypeInto(d->GetHistoryDays(), c.typed);
            Input::Key(WXK_RETURN);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(settings->historyDays(), c.stored);
        EXPECT_NE(ConfigText().find("HistoryDays=" + std::to_string(c.stored) + "\n"), std::string::npos);
    }
}

// Four ways to leave the dialog, each with a change made beforehand.
TEST_F(PreferencesWindowTest, CancelWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(PreferencesWindow&)> close;
    };
    const Case cases[] = {
        {"Cancel clicked", [](PreferencesWindow& d) { Input::Click(Cancel(d)); }},
        {"Escape", [](PreferencesWindow&) { Input::Key(WXK_ESCAPE); }},
        {"Return on the focused Cancel button",
         [](PreferencesWindow& d) {
             Cancel(d)->SetFocus();
             Input::Key(WXK_RETURN);
         }},
        {"close box", [](PreferencesWindow& d) { d.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stores 90 before the dialog opens, so the file exists and there is a known value that
        // must survive the cancel.
        settings->setScanPeriod(90);
        const std::string before = ConfigText();
        // Both the file's bytes and its write time are checked, so even a rewrite with the same
        // content would fail.
        const auto stamp = std::filesystem::last_write_time(ConfigPath());
        auto d = Open();
        const int result = RunModal(*d, [&] {
            // Every control once; the other ways out need only one change.
            if (&c == &cases[0])
                ChangeEverything(*d);
            else
                Input::Click(d->GetHideToTray());
            c.close(*d);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(ConfigText(), before);
        EXPECT_EQ(std::filesystem::last_write_time(ConfigPath()), stamp);
        EXPECT_EQ(settings->scanPeriod(), 90);
        // 30 is the default, so the keyboard's history change was dropped as well.
        EXPECT_EQ(settings->historyDays(), 30);
        EXPECT_FALSE(settings->hideToTray());
        EXPECT_FALSE(d->Changes().any());
    }
}

// Return pressed after clicking a checkbox also confirms the dialog.
TEST_F(PreferencesWindowTest, ReturnConfirmsFromAnyField)
{
    auto d = Open();
    const int result = RunModal(*d, [&] {
        Input::Click(d->GetLargeText());
        Input::Key(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(settings->largeText());
}

TEST_F(PreferencesWindowTest, StoredValuesOutsideTheListsAreNeverWrittenBack)
{
    // Only the setters can store such values; loading clamps them.
    settings->setAlarmMode(7);
    // 7 and 9 lie outside the radio buttons and the choice's items.
    settings->setUptimeMode(9);
    auto d = Open();
    // The dialog shows alarm mode 7 as the second button and uptime mode 9 as the last item, 3.
    EXPECT_TRUE(d->GetAlarmButton(1)->GetValue());
    EXPECT_EQ(d->GetUptimeMode()->GetSelection(), 3);
    RunModal(*d, [&] { Input::Click(Ok(*d)); });
    // OK writes back what the dialog shows, not the values stored before.
    EXPECT_EQ(settings->alarmMode(), 1);
    EXPECT_EQ(settings->uptimeMode(), 3);
}

} // namespace
