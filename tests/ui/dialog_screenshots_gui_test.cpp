// Pictures of the dialogs in every theme and language, for a person to look
// at: run with TV_SCREENSHOT_DIR set (and GTK_THEME or GDK_SCALE as wanted).
// Without it the test is skipped; TV_SCREENSHOT_THEME=N keeps to one theme.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/translations.h"
#include "targets/target_store.h"
#include "storage/database_manager.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/about_window.h"
#include "ui/add_target_window.h"
#include "ui/edit_service_window.h"
#include "ui/log_window.h"
#include "ui/preferences_window.h"

namespace {

// Shows and raises the window, waits until it is on screen and lets it paint for 300 ms. It then
// grabs the whole root window with the import command, crops it to the window's rectangle and
// writes dir/name.png. A nonzero exit status fails the check and prints the command. The window is
// hidden again, so the next picture holds only its own dialog.
void Save(wxWindow* window, const std::string& dir, const std::string& name)
{
    window->Show();
    window->Raise();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->IsShownOnScreen(); }));
    // The 300 ms pump lets pending layout and paint events run before the pixels are grabbed.
    testsupport::Pump(std::chrono::milliseconds(300));
    // The screen's own pixels, so a scaled desktop shows as it is drawn.
    const double scale = window->GetContentScaleFactor();
    const wxRect r = window->GetScreenRect();
    // The crop geometry is WIDTHxHEIGHT+X+Y in device pixels. At scale 2, a 400x300 window at
    // 100,50 gives "800x600+200+100".
    const std::string crop = std::to_string(static_cast<int>(r.width * scale)) + "x" +
                             std::to_string(static_cast<int>(r.height * scale)) + "+" +
                             std::to_string(static_cast<int>(r.x * scale)) + "+" +
                             std::to_string(static_cast<int>(r.y * scale));
    const std::string command = "import -window root -crop " + crop + " '" + dir + "/" + name + ".png'";
    // std::system returns the shell's exit status, so a missing tool or an unwritable directory
    // shows here as a nonzero value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    window->Hide();
}

TEST(DialogScreenshots, EveryThemeAndLanguage)
{
    // An empty value counts as unset, so the test is skipped in both cases.
    const char* dir = std::getenv("TV_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TV_SCREENSHOT_DIR not set";

    // A fresh database and config in a temporary directory, seeded with the default services, so
    // every run pictures the same catalogue.
    testsupport::TempDir temp;
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(temp / "tellurivane.db"));
    database->initSchema();
    database->seedDefaultServices();
    auto targets = std::make_shared<TargetStore>(database);
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(temp / "tellurivane.conf"));
    // Fixed alarm and uptime modes, so each picture of the preferences shows the same choices.
    settings->setAlarmMode(2);
    settings->setUptimeMode(1);

    uitest::ScopedLogo logo;
    const std::string logPath = temp / "tellurivane.log";
    {
        std::ofstream log(logPath);
        for (int i = 0; i < 30; ++i)
            log << "[2026-03-14 09:26:" << 10 + i << ".041] [INFO] Scan pass " << i
                << " finished: 12 results\n";
        log << "[2026-03-14 09:26:40.120] [ERROR] Database error: disk I/O error\n";
    }

    // Translations are loaded once. Each pass sets the language before its dialogs are built, so
    // their labels come in that language.
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    for (const char* lang : {"en", "de"}) {
        Translations::instance().setLanguage(lang);
        for (int theme = 0; theme < ThemeManager::kThemeCount; ++theme) {
            // TV_SCREENSHOT_THEME=N takes the pictures in that theme only.
            if (const char* only = std::getenv("TV_SCREENSHOT_THEME"); only != nullptr && *only != '\0' &&
                std::atoi(only) != theme)
                continue;
            // A new ThemeManager for each theme, shared by every dialog of that pass.
            auto themes = std::make_shared<ThemeManager>();
            themes->setCurrent(theme);
            // The suffix joins the dialog's name, e.g. "preferences_de_theme1".
            const std::string suffix = std::string(lang) + "_theme" + std::to_string(theme);
            {
                EditServiceWindow catalogue(nullptr, tr("edit_service.title"), themes, targets);
                // Selects the row whose id the third listed row (index 2) has, so the picture
                // shows a selection.
                catalogue.GetList()->SelectRowById(catalogue.GetListSource().GetRowId(2));
                Save(&catalogue, dir, "catalogue_" + suffix);
            }
            {
                PreferencesWindow preferences(nullptr, settings, themes);
                Save(&preferences, dir, "preferences_" + suffix);
            }
            {
                AboutWindow about(nullptr, themes);
                Save(&about, dir, "about_" + suffix);
            }
            {
                // The log window lives on the heap and ends with Destroy, which wx carries out
                // later from the event loop. Hence the 50 ms pump after it. Before the picture,
                // the test waits until the window no longer reports loading, then pumps so the
                // text is drawn.
                auto* log = new LogWindow(nullptr, logPath, themes);
                log->Show();
                testsupport::WaitFor([&] { return !log->IsLoading(); });
                testsupport::Pump(std::chrono::milliseconds(300));
                Save(log, dir, "log_" + suffix);
                log->Destroy();
                testsupport::Pump(std::chrono::milliseconds(50));
            }
            {
                AddTargetWindow host(nullptr, themes, targets);
                host.hostField()->SetValue("router.lab");
                host.addFromCatalogue();
                // The same dialog is saved twice: first with the advanced settings hidden, then
                // opened.
                Save(&host, dir, "add_host_" + suffix);
                host.showAdvanced(true);
                Save(&host, dir, "add_host_advanced_" + suffix);
            }
            {
                // A target built here and passed to the constructor opens the dialog on an
                // existing host.
                Target edited;
                edited.hostname = "nas.lab";
                edited.ipAddress = "10.0.0.8";
                edited.services = (*targets->services());
                // resize(4) keeps the catalogue's first four services. With fewer than four, the
                // vector would be padded with default-made Services.
                edited.services.resize(4);
                AddTargetWindow host(nullptr, themes, targets, edited);
                host.showAdvanced(true);
                Save(&host, dir, "edit_host_advanced_" + suffix);
            }
            {
                AddTargetWindow hosts(nullptr, themes, targets);
                hosts.setSeveralMode(true);
                // Several-hosts text: a line starting with #, a comma-separated pair, an IPv4
                // address and a bracketed IPv6 address.
                hosts.hostsField()->SetValue("# lab\nrouter.lab, nas.lab\n10.0.0.7\n[2001:db8::7]\n");
                hosts.addFromCatalogue();
                Save(&hosts, dir, "several_hosts_" + suffix);
                // Only entries refused before any lookup: the test asks no name server.
                hosts.hostsField()->SetValue("bad_host!\nhost?\nbad_host!\n" + wxString('x', 300) + "\n");
                // The refused list repeats bad_host! and ends with a 300-character name. The
                // refusals shown therefore include a duplicate and an overlong entry.
                hosts.confirm();
                Save(&hosts, dir, "several_refused_" + suffix);
                hosts.showAdvanced(true);
                Save(&hosts, dir, "several_refused_advanced_" + suffix);
            }
        }
    }
}

} // namespace
