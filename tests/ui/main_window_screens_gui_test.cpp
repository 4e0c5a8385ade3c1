// Not a check: saves pictures of the main window in each theme and language,
// running and paused, with and without groups, with an alarm showing, for a
// person to look at. Run with --gtest_also_run_disabled_tests; the pictures
// land in build/tests/screenshots.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

#include "tests/support/program_files_at.h"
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
    // The screen's own pixels: on a scaled desktop the frame covers more of them.
    const double scale = frame->GetContentScaleFactor();
    const wxRect r = frame->GetScreenRect();
    const auto px = [scale](int v) { return std::to_string(static_cast<int>(v * scale)); };
    const std::string file = std::string(TV_BIN_DIR) + "/../tests/screen-grab.png";
    const std::string command = "import -window root -crop " + px(r.width) + "x" + px(r.height) +
                                "+" + px(r.x) + "+" + px(r.y) + " " + file;
    if (std::system(command.c_str()) != 0)
        return {};
    wxImage image(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    std::remove(file.c_str());
    return image;
}

} // namespace

TEST_F(MainWindowScreens, DISABLED_EveryThemeAndLanguage)
{
    testsupport::ProgramFilesAt artwork;  // the real pictures
    TargetStore& manager = *targets;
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
    testsupport::ProgramFilesAt artwork;  // the real pictures
    targets->addTarget(
        target("web-01.example.net", {service("ICMP Ping", Protocol::ICMP, 0), service("HTTP", Protocol::HTTP, 80)},
               "Data centre"));
    for (const char* language : {"en", "de"}) {
        Translations::instance().setLanguage(language);
        {
            AddTargetWindow add(nullptr, themes, targets);
            add.Show();
            testsupport::SaveScreenshot(grabFrame(&add), std::string("add-target-") + language);
        }
        {
            Target t = (*targets->targets())[0];
            t.scanPeriod = 120;
            t.alarmModeOverride = 2;
            AddTargetWindow edit(nullptr, themes, targets, t);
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

namespace {

// The whole test display, as the X server shows it (an empty image without
// ImageMagick's "import").
wxImage grabScreen()
{
    testsupport::Pump(std::chrono::milliseconds(400));
    const std::string file = std::string(TV_BIN_DIR) + "/../tests/screen-grab.png";
    if (std::system(("import -window root " + file).c_str()) != 0)
        return {};
    wxImage image(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    std::remove(file.c_str());
    return image;
}

// Takes a picture of each modal window as it comes, and moves on: the target
// dialog is filled in and confirmed the first time, every other window is
// closed once its picture is taken.
class RefusalPictures : public wxModalDialogHook {
public:
    RefusalPictures() { Register(); }
    ~RefusalPictures() override { Unregister(); }
    RefusalPictures(const RefusalPictures&) = delete;
    RefusalPictures& operator=(const RefusalPictures&) = delete;

protected:
    int Enter(wxDialog* dialog) override
    {
        dialog->CallAfter([this, dialog] { step(dialog); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    void step(wxDialog* dialog)
    {
        auto* targetDialog = dynamic_cast<AddTargetWindow*>(dialog);
        if (targetDialog != nullptr && !filled_) {
            filled_ = true;
            targetDialog->hostField()->SetValue("127.0.0.1");
            targetDialog->catalogueChoice()->SetSelection(0);
            targetDialog->addFromCatalogue();
            targetDialog->confirm();
            return;
        }
        testsupport::SaveScreenshot(grabScreen(), "refused-host-" + std::to_string(++shots_));
        dialog->EndModal(targetDialog != nullptr ? wxID_CANCEL : wxID_OK);
    }

    bool filled_ = false;
    int shots_ = 0;
};

} // namespace

// What a person sees when the database refuses a new host (another program
// holds its write lock): the warning, then the dialog again with the entries
// kept, and the list without the host.
TEST_F(MainWindowScreens, DISABLED_ARefusedHost)
{
    testsupport::ProgramFilesAt artwork;  // the real pictures
    targets->addTarget(target("web-01.example.net", {service("ICMP Ping", Protocol::ICMP, 0)}, "Data centre"));
    targets->addTarget(target("db-01.example.net", {service("ICMP Ping", Protocol::ICMP, 0)}, "Data centre"));
    targets->addTarget(target("vpn.example.net", {service("ICMP Ping", Protocol::ICMP, 0)}, "Branch"));
    open();
    window->SetSize(wxSize(900, 520));
    database->setBusyTimeout(100);
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "tellurivane.db").c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        RefusalPictures pictures;
        wxCommandEvent add(wxEVT_MENU, cmd::AddHost);
        window->GetEventHandler()->ProcessEvent(add);
    }
    testsupport::SaveScreenshot(grabScreen(), "refused-host-after");
    sqlite3_exec(lock, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_EQ(rowOf("127.0.0.1"), -1);
}
