#include "ui/about_window.h"

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "tests/support/gui_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_files_at.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override { loadLanguage("en"); }
    void TearDown() override { Translations::instance().setLanguage("en"); }

    static void loadLanguage(const std::string& code)
    {
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage(code);
    }

    // Shows the box modally, runs action once it has the keyboard, and
    // returns ShowModal's result (-1 when nothing ended it in time).
    int runModal(AboutWindow& box, const std::function<void(AboutWindow&)>& action)
    {
        wxTimer timer;
        bool acted = false;
        const auto started = std::chrono::steady_clock::now();
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (std::chrono::steady_clock::now() - started > 5s) {
                box.EndModal(-1);
                return;
            }
            if (acted || !box.IsShown())
                return;
            // Without a window manager the keyboard goes to the window under the pointer.
            wxUIActionSimulator().MouseMove(box.ClientToScreen(wxPoint(5, 5)));
            acted = true;
            action(box);
        });
        timer.Start(100);
        const int result = box.ShowModal();
        timer.Stop();
        return result;
    }

    std::shared_ptr<ThemeManager> themes_ = std::make_shared<ThemeManager>();
};

TEST_F(AboutWindowTest, ShowsVersionYearAndLogo)
{
    testsupport::ProgramFilesAt pictures;
    AboutWindow box(nullptr, themes_);
    EXPECT_EQ(box.GetTitle(), "About Tellurivane");
    EXPECT_EQ(box.GetVersionText()->GetLabel(), "Version 1.0.0");
    EXPECT_TRUE(box.GetNotice()->GetLabel().Contains(wxString::Format("%d", wxDateTime::Now().GetYear())));
    EXPECT_EQ(box.GetCloseButton()->GetId(), wxID_OK);
    EXPECT_EQ(box.GetCloseButton()->GetLabel(), "Close");
    ASSERT_NE(box.GetLogo(), nullptr);
    EXPECT_EQ(box.GetLogo()->GetBitmap().GetLogicalSize(), box.FromDIP(wxSize(64, 64)));
    EXPECT_GE(box.GetSize().x, box.FromDIP(400));
}

TEST_F(AboutWindowTest, LinksTheProjectsHomeOnlyWhenTheBuildNamesOne)
{
    // The build's own setting: never a made-up address.
    EXPECT_FALSE(AboutWindow::websiteUrl().Contains("example.")) << AboutWindow::websiteUrl();
    {
        AboutWindow box(nullptr, themes_);
        EXPECT_EQ(box.GetLink() == nullptr, AboutWindow::websiteUrl().empty());
    }
    {
        AboutWindow box(nullptr, themes_, wxString());
        EXPECT_EQ(box.GetLink(), nullptr);
        EXPECT_GE(box.GetSize().x, box.FromDIP(400));
    }
    AboutWindow box(nullptr, themes_, "https://tellurivane.test/");
    ASSERT_NE(box.GetLink(), nullptr);
    EXPECT_EQ(box.GetLink()->GetURL(), "https://tellurivane.test/");
    EXPECT_EQ(box.GetLink()->GetLabel(), "Visit the website");
}

TEST_F(AboutWindowTest, IsAtLeast400WideWithShortTexts)
{
    testsupport::TempDir lang;
    {
        std::ofstream out(lang / "xx.lng");
        out << "about.title = A\nabout.headline = B\nabout.version = %s\nabout.description = C\n"
               "about.copyright = %d\nabout.visit_website = D\ncommon.close = E\n";
    }
    Translations::instance().loadDirectory(lang.path());
    Translations::instance().setLanguage("xx");
    AboutWindow box(nullptr, themes_);
    EXPECT_GE(box.GetSize().x, box.FromDIP(400));
    loadLanguage("en");
}

TEST_F(AboutWindowTest, GermanTexts)
{
    loadLanguage("de");
    AboutWindow box(nullptr, themes_);
    EXPECT_EQ(box.GetTitle(), wxString::FromUTF8("Über Tellurivane"));
    EXPECT_EQ(box.GetCloseButton()->GetLabel(), wxString::FromUTF8("Schließen"));
    AboutWindow linked(nullptr, themes_, "https://tellurivane.test/");
    ASSERT_NE(linked.GetLink(), nullptr);
    EXPECT_EQ(linked.GetLink()->GetLabel(), "Website besuchen");
}

TEST_F(AboutWindowTest, MissingLogoIsLoggedAndTheBoxStillBuilds)
{
    testsupport::TempDir empty;
    testsupport::ProgramFilesAt nowhere({empty.path()});
    testsupport::LogCapture log;
    AboutWindow box(nullptr, themes_);
    EXPECT_EQ(box.GetLogo(), nullptr);
    EXPECT_TRUE(log.has("[ERROR]", "logo"));
    EXPECT_EQ(box.GetVersionText()->GetLabel(), "Version 1.0.0");
}

TEST_F(AboutWindowTest, EnterEscapeAndClickCloseTheBox)
{
    const std::map<std::string, std::function<void(AboutWindow&)>> actions = {
        {"enter", [](AboutWindow&) { wxUIActionSimulator().Char(WXK_RETURN); }},
        {"escape", [](AboutWindow&) { wxUIActionSimulator().Char(WXK_ESCAPE); }},
        {"click",
         [](AboutWindow& box) {
             wxWindow* close = box.GetCloseButton();
             wxUIActionSimulator sim;
             sim.MouseMove(close->ClientToScreen(wxPoint(close->GetClientSize().x / 2, close->GetClientSize().y / 2)));
             sim.MouseClick();
         }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        AboutWindow box(nullptr, themes_);
        EXPECT_EQ(runModal(box, action), wxID_OK);
    }
}

} // namespace
