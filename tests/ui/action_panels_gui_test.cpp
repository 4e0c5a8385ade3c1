// The content check and action panels, the dialogs that hold them, and the
// catalogue's content check; with pictures for a person to look at when
// TV_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"
#include "ui/action_list_panel.h"
#include "ui/content_check_panel.h"
#include "ui/edit_service_window.h"
#include "ui/global_actions_dialog.h"
#include "ui/target_actions_dialog.h"

namespace {

class ActionPanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        frame = new wxFrame(nullptr, wxID_ANY, "panels");
    }
    void TearDown() override
    {
        frame->Destroy();
        testsupport::Pump(std::chrono::milliseconds(20));
    }

    static void Click(wxWindow* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    wxFrame* frame = nullptr;
};

Target webTarget()
{
    Target target;
    target.hostname = "web.example";
    Service https("HTTPS", Protocol::HTTPS, 443);
    https.contentCheck = ContentCheck{"from the catalogue", true, false};
    target.services = {Service("Ping", Protocol::ICMP, 0), https, Service("Alt", Protocol::HTTP, 8080)};
    return target;
}

}  // namespace

TEST_F(ActionPanelsTest, ContentCheckPanelShowsAndReturnsTheCheck)
{
    auto* panel = new ContentCheckPanel(frame, "none");
    EXPECT_FALSE(panel->GetCheck().active());
    EXPECT_FALSE(panel->GetModeChoice()->IsEnabled());
    const ContentCheck check{"Fatal \"error\"", false, true};
    panel->SetCheck(check);
    EXPECT_EQ(panel->GetCheck(), check);
    EXPECT_TRUE(panel->GetModeChoice()->IsEnabled());
    EXPECT_TRUE(panel->GetCaseBox()->IsEnabled());
}

// One argument a line: blanks and quotes stay inside their argument.
TEST_F(ActionPanelsTest, ActionListEditsCommandsAndWebhooks)
{
    auto* panel = new ActionListPanel(frame);
    Click(panel->FindWindow(ActionListPanel::AddCommandId));
    panel->GetArguments()->SetValue("/usr/bin/logger\nit's {host}\n  two  spaces  \n");
    Click(panel->FindWindow(ActionListPanel::AddWebhookId));
    panel->GetUrl()->SetValue("  https://user:pw@hooks.example/x?token=abc  ");
    Click(panel->FindWindow(ActionListPanel::AddWebhookId));  // left empty: not kept

    const std::vector<Action> actions = panel->GetActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].argv, (std::vector<std::string>{"/usr/bin/logger", "it's {host}", "  two  spaces  "}));
    EXPECT_EQ(actions[1].url, "https://user:pw@hooks.example/x?token=abc");
    // The list shows no secret of the URL.
    EXPECT_EQ(panel->GetList()->GetString(1).Find("pw"), wxNOT_FOUND);
    EXPECT_NE(panel->GetList()->GetString(1).Find("token=***"), wxNOT_FOUND);

    // Removing the selected entry, then editing the other one.
    panel->GetList()->SetSelection(1);
    wxCommandEvent select(wxEVT_LISTBOX, ActionListPanel::ListId);
    select.SetInt(1);
    panel->GetList()->GetEventHandler()->ProcessEvent(select);
    Click(panel->FindWindow(ActionListPanel::RemoveId));
    EXPECT_EQ(panel->GetActions().size(), 1u);
    EXPECT_EQ(panel->GetArguments()->GetValue(), "/usr/bin/logger\nit's {host}\n  two  spaces  ");
}

TEST_F(ActionPanelsTest, TestButtonRunsTheActionAndShowsTheOutcome)
{
    auto* panel = new ActionListPanel(frame);
    Action command;
    command.argv = {"sh", "-c", "echo tested {host}; exit 4"};
    panel->SetActions({command});
    Click(panel->FindWindow(ActionListPanel::TestId));
    ASSERT_TRUE(testsupport::WaitFor([&] { return panel->GetTestOutcome()->GetLabel().Contains("exit status"); },
                                     std::chrono::seconds(10)));
    const wxString shown = panel->GetTestOutcome()->GetLabel();
    EXPECT_TRUE(shown.StartsWith(tr("actions.test_failed"))) << shown;
    EXPECT_NE(shown.Find("exit status 4"), wxNOT_FOUND) << shown;
    EXPECT_NE(shown.Find("tested test.example"), wxNOT_FOUND) << shown;
}

TEST_F(ActionPanelsTest, TargetDialogChangesContentChecksOnlyWhenEdited)
{
    Target target = webTarget();
    {
        TargetActionsDialog dialog(frame, nullptr, target);
        Target copy = target;
        dialog.applyTo(copy);
        EXPECT_EQ(copy.services[1].contentCheck.text, "from the catalogue");
        EXPECT_FALSE(copy.services[2].contentCheck.active());
    }
    TargetActionsDialog dialog(frame, nullptr, target);
    dialog.contentCheck()->SetCheck(ContentCheck{"All good", true, false});
    Action hook;
    hook.kind = Action::Kind::Webhook;
    hook.url = "https://hooks.example/";
    dialog.actions()->SetActions({hook});
    dialog.applyTo(target);
    EXPECT_FALSE(target.services[0].contentCheck.active());
    EXPECT_EQ(target.services[1].contentCheck.text, "All good");
    EXPECT_EQ(target.services[2].contentCheck.text, "All good");
    EXPECT_EQ(target.actions, std::vector<Action>{hook});
}

TEST_F(ActionPanelsTest, CatalogueSetsTheContentCheckOfTheSelectedHttpEntry)
{
    testsupport::TempDir dir;
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(dir / "tellurivane.db"));
    ASSERT_TRUE(database->initSchema());
    ASSERT_TRUE(database->seedDefaultServices());
    auto targets = std::make_shared<TargetStore>(database);
    EditServiceWindow window(nullptr, "catalogue", std::make_shared<ThemeManager>(), targets);
    const auto& source = window.GetListSource();
    int httpsRow = -1;
    for (unsigned row = 0; row < source.GetRowCount(); ++row)
        if (window.GetListSource().GetCellText(row, 2) == "HTTPS")
            httpsRow = static_cast<int>(row);
    ASSERT_GE(httpsRow, 0);
    window.GetList()->SelectRowById(source.GetRowId(static_cast<unsigned>(httpsRow)));
    testsupport::Pump(std::chrono::milliseconds(20));
    ASSERT_TRUE(window.GetContentCheck()->IsEnabled());
    window.GetContentCheck()->SetCheck(ContentCheck{"Welcome", true, true});
    Click(window.FindWindow(EditServiceWindow::kSetContentId));
    const auto services = database->loadServices();
    const auto https = std::find_if(services.begin(), services.end(),
                                    [](const Service& s) { return s.protocol == Protocol::HTTPS; });
    ASSERT_NE(https, services.end());
    EXPECT_EQ(https->contentCheck, (ContentCheck{"Welcome", true, true}));
    EXPECT_TRUE(window.CatalogueChanged());
}

TEST(ActionPanelScreenshots, DialogsInEveryThemeAndLanguage)
{
    const char* dir = std::getenv("TV_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TV_SCREENSHOT_DIR not set";
    testsupport::TempDir temp;
    auto database = std::make_shared<DatabaseManager>();
    ASSERT_TRUE(database->open(temp / "tellurivane.db"));
    database->initSchema();
    database->seedDefaultServices();
    auto targets = std::make_shared<TargetStore>(database);
    Target target = webTarget();
    Action command;
    command.argv = {"/usr/local/bin/page-oncall", "{host} {service}", "{status}: {detail}"};
    Action hook;
    hook.kind = Action::Kind::Webhook;
    hook.url = "https://ops:secret@chat.example/hooks/T0?token=abc";
    hook.onEnd = false;
    target.actions = {command, hook};

    const auto save = [&](wxWindow* window, const std::string& name) {
        window->Show();
        window->Raise();
        ASSERT_TRUE(testsupport::WaitFor([&] { return window->IsShownOnScreen(); }));
        testsupport::Pump(std::chrono::milliseconds(300));
        const double scale = window->GetContentScaleFactor();
        const wxRect r = window->GetScreenRect();
        const std::string crop = std::to_string(static_cast<int>(r.width * scale)) + "x" +
                                 std::to_string(static_cast<int>(r.height * scale)) + "+" +
                                 std::to_string(static_cast<int>(r.x * scale)) + "+" +
                                 std::to_string(static_cast<int>(r.y * scale));
        const std::string shell = "import -window root -crop " + crop + " '" + dir + "/" + name + ".png'";
        EXPECT_EQ(std::system(shell.c_str()), 0) << shell;
        window->Hide();
    };
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    for (const char* lang : {"en", "de"}) {
        Translations::instance().setLanguage(lang);
        for (int theme = 0; theme < ThemeManager::kThemeCount; ++theme) {
            auto themes = std::make_shared<ThemeManager>();
            themes->setCurrent(theme);
            const std::string suffix = std::string(lang) + "_theme" + std::to_string(theme);
            {
                TargetActionsDialog dialog(nullptr, themes, target);
                save(&dialog, "target_actions_" + suffix);
            }
            {
                GlobalActionsDialog dialog(nullptr, themes, {hook});
                save(&dialog, "global_actions_" + suffix);
            }
            {
                EditServiceWindow catalogue(nullptr, tr("edit_service.title"), themes, targets);
                const auto& source = catalogue.GetListSource();
                for (unsigned row = 0; row < source.GetRowCount(); ++row)
                    if (source.GetCellText(row, 2) == "HTTPS")
                        catalogue.GetList()->SelectRowById(source.GetRowId(row));
                catalogue.GetContentCheck()->SetCheck(ContentCheck{"Welcome", true, false});
                save(&catalogue, "catalogue_content_" + suffix);
            }
        }
    }
}
