// Not a check: saves pictures of the main window in each theme and language,
// running and paused, with and without groups, with an alarm showing, for a
// person to look at. Run with --gtest_also_run_disabled_tests; the pictures
// land in build/tests/screenshots.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/ui/main_window_fixture.h"
#include "ui/add_target_window.h"
#include "ui/command_ids.h"

using namespace uitest;

namespace {

class MainWindowScreens : public MainWindowFixture {};

// The frame as the X server shows it, menus and toolbar included, through
// ImageMagick's "import" (an empty image when that is not installed).
wxImage grabFrame(wxWindow* frame)
{
    frame->Raise();
    frame->Refresh();
    frame->Update();
    testsupport::Pump(std::chrono::milliseconds(400));
    const wxRect r = frame->GetScreenRect();
    const std::string file = std::string(TV_BIN_DIR) + "/../tests/screen-grab.png";
    const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                std::to_string(r.y) + " " + file;
    if (std::system(command.c_str()) != 0)
        return {};
    wxImage image(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    std::remove(file.c_str());
    return image;
}

} // namespace

TEST_F(MainWindowScreens, DISABLED_EveryThemeAndLanguage)
{
    ScopedLogo logo;
    auto& manager = TargetManager::instance();
    manager.addTarget(target("web-01.example.net", {service("ICMP Ping", Protocol::ICMP, 0),
                                                    service("HTTP", Protocol::HTTP, 80),
                                                    service("HTTPS", Protocol::HTTPS, 443)},
                             "Data centre"));
    manager.addTarget(target("db-01.example.net", {service("ICMP Ping", Protocol::ICMP, 0),
                                                   service("PostgreSQL", Protocol::TCP, 5432)},
                             "Data centre"));
    manager.addTarget(target("vpn.example.net", {service("ICMP Ping", Protocol::ICMP, 0),
                                                 service("IKEv2", Protocol::UDP, 500)},
                             "Branch"));
    manager.addTarget(target("printer.local", {service("ICMP Ping", Protocol::ICMP, 0)}, "", false));
    manager.addTarget(target("\xC3\xBC" "bergr\xC3\xB6\xC3\x9F" "e.example", {service("HTTP", Protocol::HTTP, 80)}));
    settings->setUptimeMode(2);
    for (const char* language : {"en", "de"}) {
        for (int theme = 0; theme < 5; ++theme) {
            for (bool groups : {true, false}) {
                settings->setShowGroups(groups);
                settings->setTheme(theme);
                themes->setCurrent(theme);
                Translations::instance().setLanguage(language);
                open();
                window->SetSize(wxSize(900, 520));
                window->list()->SelectRowById(wxString());
                window->applyResults({result("web-01.example.net", "HTTP", ProbeStatus::Available, 12, "HTTP:200"),
                                      result("web-01.example.net", "HTTPS", ProbeStatus::Timeout),
                                      result("db-01.example.net", "PostgreSQL", ProbeStatus::Refused),
                                      result("vpn.example.net", "IKEv2", ProbeStatus::Error, -1, "no reply"),
                                      result("vpn.example.net", "ICMP Ping", ProbeStatus::Timeout)});
                window->applyResults({result("vpn.example.net", "ICMP Ping", ProbeStatus::Timeout)});
                const std::string name = std::string("main-") + language + "-theme" +
                                         std::to_string(theme) + (groups ? "-groups" : "-flat");
                testsupport::SaveScreenshot(grabFrame(window), name);
                if (theme == 1 && groups) {
                    wxCommandEvent pause(wxEVT_MENU, cmd::StartStop);
                    window->GetEventHandler()->ProcessEvent(pause);
                    testsupport::SaveScreenshot(grabFrame(window), name + "-paused");
                }
                close();
            }
        }
    }
}

TEST_F(MainWindowScreens, DISABLED_TargetDialogAndLargeText)
{
    ScopedLogo logo;
    TargetManager::instance().addTarget(
        target("web-01.example.net", {service("ICMP Ping", Protocol::ICMP, 0), service("HTTP", Protocol::HTTP, 80)},
               "Data centre"));
    for (const char* language : {"en", "de"}) {
        Translations::instance().setLanguage(language);
        {
            AddTargetWindow add(nullptr, themes);
            add.Show();
            testsupport::SaveScreenshot(grabFrame(&add), std::string("add-target-") + language);
        }
        {
            Target t = TargetManager::instance().targets()[0];
            t.scanPeriod = 120;
            t.alarmModeOverride = 2;
            AddTargetWindow edit(nullptr, themes, t);
            edit.Show();
            testsupport::SaveScreenshot(grabFrame(&edit), std::string("edit-target-") + language);
        }
    }
    Translations::instance().setLanguage("en");
    settings->setLargeText(true);
    open();
    window->applyResults({result("web-01.example.net", "HTTP", ProbeStatus::Timeout)});
    testsupport::SaveScreenshot(grabFrame(window), "main-large-text");
}
