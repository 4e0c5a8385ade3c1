// Every dialog fits a 1280x720 screen with its buttons in view, in both
// languages: a laptop screen, less a title bar and a desktop panel. Run under
// GDK_SCALE=2 on a 2560x1440 screen the same figures hold in logical pixels.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "tests/support/gui_dialog_driver.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/about_window.h"
#include "ui/add_target_window.h"
#include "ui/edit_service_window.h"
#include "ui/preferences_window.h"

using namespace uitest;

namespace {

// A laptop screen less a window manager's title bar and one desktop panel.
const wxSize kScreen(1280, 720);
// Subtracted from the screen height, so a dialog may be at most 720 - 70 = 650 px high.
constexpr int kDecorations = 70;

// Each TEST_P runs once per language parameter, "en" and "de".
class DialogSizes : public MainWindowFixture, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The language is set after the base SetUp and before any test builds a dialog, so every
        // label is measured in that language.
        Translations::instance().setLanguage(GetParam());
    }

    /// The dialog, shown, fits the laptop screen and shows every given button whole.
    void expectFits(wxTopLevelWindow& dialog, const std::string& what, std::vector<wxWindow*> buttons)
    {
        dialog.Show();
        ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); })) << what;
        // The 100 ms pump lets the first layout finish before sizes are read.
        testsupport::Pump(std::chrono::milliseconds(100));
        const wxSize size = dialog.GetSize();
        EXPECT_LE(size.x, kScreen.x) << what;
        EXPECT_LE(size.y, kScreen.y - kDecorations) << what << ": " << size.y << " px high";
        // The client rectangle starts at 0,0. Button rectangles are moved into the same
        // coordinates with ScreenToClient before Contains compares them.
        const wxRect client(wxPoint(0, 0), dialog.GetClientSize());
        for (wxWindow* button : buttons) {
            ASSERT_NE(button, nullptr) << what;
            EXPECT_TRUE(button->IsShownOnScreen()) << what << ": " << button->GetLabel();
            const wxRect r(dialog.ScreenToClient(button->GetScreenPosition()), button->GetSize());
            // Contains requires the whole button rectangle to lie inside, so a button cut off by
            // one pixel fails.
            EXPECT_TRUE(client.Contains(r)) << what << ": " << button->GetLabel() << " outside the dialog";
            // A button laid out with no height could still lie inside the client area, so its
            // height is checked as well.
            EXPECT_GT(r.height, 0) << what;
        }
        // Hidden again, so a later expectFits on the same dialog shows it afresh and waits for it.
        dialog.Hide();
    }

    /// Every control in view lies whole inside what shows it, and no two
    /// overlap: a dialog smaller than its content cuts controls off at the
    /// edge or lays them over each other. Inside a pane that scrolls down the
    /// height may run on, the width may not.
    void expectEveryControlInside(wxWindow& parent, const std::string& what)
    {
        const wxRect area(wxPoint(0, 0), parent.GetClientSize());
        // Only a wxScrolledWindow parent lets its children run below its bottom edge. Every other
        // parent is checked in both directions.
        const bool scrollsDown = dynamic_cast<wxScrolledWindow*>(&parent) != nullptr;
        std::vector<std::pair<wxWindow*, wxRect>> shown;
        for (wxWindow* child : parent.GetChildren()) {
            // Top-level children, such as dialogs owned by this window, and hidden children are
            // left out.
            if (child->IsTopLevel() || !child->IsShown())
                continue;
            // The child's rectangle in the parent's client coordinates, the same space as area.
            const wxRect r(parent.ScreenToClient(child->GetScreenPosition()), child->GetSize());
            const std::string name = describe(*child);
            EXPECT_TRUE(r.x >= area.x && r.GetRight() <= area.GetRight())
                << what << ": " << name << " cut off across, x " << r.x << ".." << r.GetRight() << " in "
                << area.width << " of " << describe(parent);
            if (!scrollsDown) {
                EXPECT_TRUE(r.y >= area.y && r.GetBottom() <= area.GetBottom())
                    << what << ": " << name << " cut off down, y " << r.y << ".." << r.GetBottom() << " in "
                    << area.height << " of " << describe(parent);
            }
            // Each child is compared with the siblings shown before it, so n siblings take
            // n(n-1)/2 comparisons. Controls under different parents are not compared with each
            // other.
            for (const auto& [other, otherRect] : shown)
                EXPECT_FALSE(r.Intersects(otherRect))
                    << what << ": " << name << " overlaps " << describe(*other) << " in " << describe(parent);
            shown.emplace_back(child, r);
            // A list's header runs as wide as its columns and scrolls with them.
            if (dynamic_cast<wxCellView*>(child) == nullptr)
                expectEveryControlInside(*child, what);
        }
    }

    /// The host dialog in view: its buttons, each control whole, and the
    /// service list no lower than its least height.
    void expectHostDialogWhole(AddTargetWindow& dialog, const std::string& what)
    {
        // expectFits hides the dialog when it ends, so it is shown again and waited for before the
        // controls are checked.
        expectFits(dialog, what, {dialog.okButton(), dialog.cancelButton()});
        dialog.Show();
        ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); })) << what;
        testsupport::Pump(std::chrono::milliseconds(100));
        expectEveryControlInside(dialog, what);
        wxWindow* list = dialog.serviceList();
        // The service list must keep at least its minimum height. A dialog short of room could
        // otherwise shrink it to nothing while everything else still fits.
        EXPECT_GE(list->GetSize().y, list->GetMinSize().y) << what << ": the service list squashed";
        dialog.Hide();
    }

    static std::string describe(const wxWindow& window)
    {
        // The class name plus the quoted label when there is one, e.g. wxButton "OK". It names the
        // control in failure messages.
        const wxString label = window.GetLabel();
        return wxString(window.GetClassInfo()->GetClassName()).utf8_string() +
               (label.empty() ? std::string() : " \"" + label.utf8_string() + "\"");
    }
};

// A panel of further settings as later features add them, of a given height.
wxWindow* tallPanel(wxWindow* parent, int height)
{
    // The panel is owned by its wx parent, so the test never deletes it. Its minimum size of 200
    // by height is what the dialog has to make room for.
    auto* panel = new wxPanel(parent);
    panel->SetMinSize(wxSize(200, height));
    new wxStaticText(panel, wxID_ANY, "More settings");
    return panel;
}

TEST_P(DialogSizes, TheHostDialogFitsInEveryState)
{
    {
        AddTargetWindow dialog(nullptr, themes, targets, settings);
        EXPECT_FALSE(dialog.isAdvancedShown()) << "the advanced settings start hidden";
        expectFits(dialog, "add", {dialog.okButton(), dialog.cancelButton()});
        dialog.showAdvanced(true);
        // With the advanced settings open, the slow-threshold spin control must be in view too.
        expectFits(dialog, "add, advanced", {dialog.okButton(), dialog.cancelButton(), dialog.slowSpin()});
        // Advanced is closed before several mode is switched on, so "several" is measured on its
        // own.
        dialog.showAdvanced(false);
        dialog.setSeveralMode(true);
        expectFits(dialog, "several", {dialog.okButton(), dialog.cancelButton()});
    }
    {
        Target t = target("edited.example", {service("SSH", Protocol::TCP, 22)});
        AddTargetWindow dialog(nullptr, themes, targets, t, settings);
        dialog.showAdvanced(true);
        expectFits(dialog, "edit, advanced",
                   {dialog.okButton(), dialog.cancelButton(), dialog.familyChoice(), dialog.tlsWarnSpin()});
    }
}

// Several hosts pasted, of which these lines were refused, listed in the dialog.
void pasteRefusedLines(AddTargetWindow& dialog, int lines)
{
    // Each line reads "bad_host_<i>!". addFromCatalogue runs only while the target has no
    // services, so a second call on the same dialog skips it.
    dialog.setSeveralMode(true);
    wxString pasted;
    for (int i = 0; i < lines; ++i)
        pasted << "bad_host_" << i << "!\n";
    dialog.hostsField()->SetValue(pasted);
    if (dialog.target().services.empty())
        dialog.addFromCatalogue();
    dialog.confirm();  // every line refused: listed at once, nothing to resolve
}

TEST_P(DialogSizes, EveryControlOfTheHostDialogShowsWhole)
{
    {
        AddTargetWindow dialog(nullptr, themes, targets, settings);
        expectHostDialogWhole(dialog, "add");
        dialog.showAdvanced(true);
        expectHostDialogWhole(dialog, "add, advanced");
        dialog.showAdvanced(false);
        dialog.setSeveralMode(true);
        expectHostDialogWhole(dialog, "several");
        // 40 refused lines, far more than fit, so the refused list has to scroll rather than
        // stretch the dialog.
        pasteRefusedLines(dialog, 40);
        // The count must be 40 exactly. Every line is refused and none is dropped or merged.
        ASSERT_EQ(dialog.refusedRows().GetRowCount(), 40u);
        expectHostDialogWhole(dialog, "several, refused");
        dialog.showAdvanced(true);
        expectHostDialogWhole(dialog, "several, refused, advanced");
    }
    {
        Target t = target("edited.example", {service("SSH", Protocol::TCP, 22)});
        AddTargetWindow dialog(nullptr, themes, targets, t, settings);
        expectHostDialogWhole(dialog, "edit");
        dialog.showAdvanced(true);
        expectHostDialogWhole(dialog, "edit, advanced");
    }
}

TEST_P(DialogSizes, RefusedHostsStayReadableAtTheSmallestSize)
{
    AddTargetWindow dialog(nullptr, themes, targets, settings);
    dialog.setSeveralMode(true);
    wxString pasted;
    for (int i = 0; i < 40; ++i)
        pasted << "bad_host_" << i << "!\n";
    dialog.hostsField()->SetValue(pasted);
    dialog.addFromCatalogue();
    dialog.confirm();  // every line refused: listed at once, nothing to resolve
    ASSERT_EQ(dialog.refusedRows().GetRowCount(), 40u);
    // Shrinks the dialog to its minimum size, the hardest case for the refused list.
    dialog.SetSize(dialog.GetMinSize());
    expectFits(dialog, "several, refused, smallest", {dialog.okButton(), dialog.cancelButton(), dialog.refusedList()});
    dialog.Show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
    testsupport::Pump(std::chrono::milliseconds(50));
    wxCellView* list = dialog.refusedList();
    // Rows in view are the client height less the header, divided by the first row's height.
    // Example: a 100 px client, a 25 px header and 20 px rows give 75 / 20 = 3.
    EXPECT_GE((list->GetClientSize().y - list->GetHeaderHeight()) / list->GetRowHeight(0), 3) << "rows in view";
    // The first two columns together must fit across the list's client width.
    EXPECT_GE(list->GetClientSize().x, list->GetColumnWidth(0) + list->GetColumnWidth(1)) << "line and entry in view";
    // A virtual height above the client height shows the other rows are reached by scrolling.
    EXPECT_GT(list->GetVirtualSize().y, list->GetClientSize().y) << "the rest scrolls";
}

TEST_P(DialogSizes, MoreAdvancedSettingsScrollInsteadOfPushingTheButtonsOff)
{
    AddTargetWindow dialog(nullptr, themes, targets, settings);
    dialog.showAdvanced(true);
    // Four 200 px panels add 800 px, more than a 720 px screen holds, so the advanced pane must
    // scroll.
    for (int i = 0; i < 4; ++i)
        dialog.addAdvancedPanel(tallPanel(dialog.advancedPane(), 200));
    dialog.Show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
    // Against the screen the test runs on (1280x720 when run as documented).
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_LE(dialog.GetSize().y, area.height);
    const wxRect client(wxPoint(0, 0), dialog.GetClientSize());
    for (wxWindow* button : {dialog.okButton(), dialog.cancelButton()}) {
        const wxRect r(dialog.ScreenToClient(button->GetScreenPosition()), button->GetSize());
        EXPECT_TRUE(client.Contains(r));
    }
    // The pane's virtual height above its client height shows the settings scroll inside it. The
    // dialog does not grow instead.
    EXPECT_LT(dialog.advancedPane()->GetClientSize().y, dialog.advancedPane()->GetVirtualSize().y)
        << "the settings scroll";
}

TEST_P(DialogSizes, TheHostDialogStaysOnTheScreenAsItGrows)
{
    // Opened small and centred, then grown in view: across by the advanced
    // settings, down by the pasted hosts and their refusals.
    AddTargetWindow dialog(nullptr, themes, targets, settings);
    dialog.Show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
    // GetFromWindow returns wxNOT_FOUND when the window is on no display; the test then falls back
    // to display 0.
    const int display = wxDisplay::GetFromWindow(&dialog);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // Pumps for 100 ms so any resize and move have taken effect, then requires the whole window
    // rectangle inside the screen area.
    const auto expectOnScreen = [&](const std::string& what) {
        testsupport::Pump(std::chrono::milliseconds(100));
        const wxRect r = dialog.GetScreenRect();
        EXPECT_TRUE(area.Contains(r)) << what << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height
                                      << " on a screen area of " << area.width << "x" << area.height;
    };
    expectOnScreen("add");
    // A simulated click on the real button, so the dialog's own handler opens the advanced
    // settings, as a user would.
    testsupport::Input::Click(dialog.FindWindow(AddTargetWindow::AdvancedButton));
    ASSERT_TRUE(dialog.isAdvancedShown());
    expectOnScreen("advanced opened");
    testsupport::Input::Click(dialog.severalHostsRadio());
    ASSERT_TRUE(dialog.isSeveralMode());
    expectOnScreen("several");
    pasteRefusedLines(dialog, 40);
    expectOnScreen("several, refused");
}

TEST_P(DialogSizes, TheAdvancedSettingsOpenAsTheyWereLeft)
{
    {
        // The scope destroys the first dialog before the settings are checked.
        AddTargetWindow dialog(nullptr, themes, targets, settings);
        dialog.Show();
        ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
        testsupport::Input::Click(dialog.FindWindow(AddTargetWindow::AdvancedButton));
        EXPECT_TRUE(dialog.isAdvancedShown());
        EXPECT_TRUE(dialog.periodSpin()->IsShownOnScreen());
    }
    EXPECT_TRUE(settings->advancedShown());
    // A second AppConfig reads the file afresh. This shows the choice was written to disk, not
    // only kept in memory.
    AppConfig reread(settings->configPath());
    ASSERT_TRUE(reread.load());
    EXPECT_TRUE(reread.advancedShown());
    {
        Target t = target("edited.example", {service("SSH", Protocol::TCP, 22)});
        // The edit dialog opens with advanced shown because of the stored setting, and one click
        // closes it.
        AddTargetWindow dialog(nullptr, themes, targets, t, settings);
        EXPECT_TRUE(dialog.isAdvancedShown());
        dialog.Show();
        ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
        testsupport::Input::Click(dialog.FindWindow(AddTargetWindow::AdvancedButton));
        EXPECT_FALSE(dialog.isAdvancedShown());
        EXPECT_FALSE(dialog.periodSpin()->IsShownOnScreen());
    }
    // Closing advanced in the second dialog clears the stored setting again.
    EXPECT_FALSE(settings->advancedShown());
}

TEST_P(DialogSizes, TheCatalogueShowsTwelveRowsAndWholeColumnTitles)
{
    // More entries than fit, so the list's own height counts.
    for (int port = 9000; port < 9020; ++port)
        targets->addService(Service("Extra " + std::to_string(port), Protocol::TCP, static_cast<std::uint16_t>(port)));
    EditServiceWindow dialog(nullptr, tr("edit_service.title"), themes, targets);
    expectFits(dialog, "catalogue", {dialog.FindWindow(EditServiceWindow::kAddId),
                                     dialog.FindWindow(EditServiceWindow::kDeleteId)});
    dialog.Show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); }));
    wxCellView* list = dialog.GetList();
    // Rows in view are computed as in the refused-list test: the client height less the header,
    // over the first row's height.
    const int rows = (list->GetClientSize().y - list->GetHeaderHeight()) / list->GetRowHeight(0);
    EXPECT_GE(rows, 12) << "rows in view";
    const wxCellViewDefaultDataSource& source = dialog.GetListSource();
    for (unsigned col = 0; col < source.GetColumnCount(); ++col) {
        const wxString title = source.GetColumnTitle(col);
        // Room for the title and, where the column sorts, its arrow.
        EXPECT_GE(list->GetColumnWidth(col), list->GetTextExtent(title).x + (source.IsColumnSortable(col) ? 24 : 10))
            << "column title cut: " << title;
    }
}

TEST_P(DialogSizes, PreferencesAndAboutFit)
{
    {
        PreferencesWindow dialog(nullptr, settings, themes);
        expectFits(dialog, "preferences", {dialog.FindWindow(PreferencesWindow::kOkId),
                                           dialog.FindWindow(PreferencesWindow::kCancelId)});
    }
    {
        AboutWindow dialog(nullptr, themes);
        // No buttons are checked for the about window, only its size.
        expectFits(dialog, "about", {});
    }
}

TEST_P(DialogSizes, EveryControlOfTheCatalogueAndPreferencesShowsWhole)
{
    // Shows the dialog, waits, lets layout settle, checks every control and hides the dialog
    // again.
    const auto expectWhole = [&](wxTopLevelWindow& dialog, const std::string& what) {
        dialog.Show();
        ASSERT_TRUE(testsupport::WaitFor([&] { return dialog.IsShownOnScreen(); })) << what;
        testsupport::Pump(std::chrono::milliseconds(100));
        expectEveryControlInside(dialog, what);
        dialog.Hide();
    };
    for (int port = 9000; port < 9020; ++port)
        targets->addService(Service("Extra " + std::to_string(port), Protocol::TCP, static_cast<std::uint16_t>(port)));
    {
        EditServiceWindow dialog(nullptr, tr("edit_service.title"), themes, targets);
        expectWhole(dialog, "catalogue");
    }
    {
        // Without a tray the hint under "hide in the tray" takes its room too.
        PreferencesWindow dialog(nullptr, settings, themes);
        // Tray availability is switched off before the dialog is shown, so the extra hint is part
        // of the layout that gets measured.
        dialog.SetTrayAvailable(false);
        expectFits(dialog, "preferences, no tray", {dialog.FindWindow(PreferencesWindow::kOkId),
                                                    dialog.FindWindow(PreferencesWindow::kCancelId)});
        expectWhole(dialog, "preferences, no tray");
    }
}

// The parameter string becomes the test name's suffix, e.g.
// Languages/DialogSizes.PreferencesAndAboutFit/de.
INSTANTIATE_TEST_SUITE_P(Languages, DialogSizes, testing::Values("en", "de"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
