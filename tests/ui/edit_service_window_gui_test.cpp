/*
 * GUI tests of the service catalogue dialog, EditServiceWindow, run in English. Each test gets a
 * fresh database in a temporary directory, with the schema and default services, plus a
 * TargetStore over it and a ThemeManager. Open builds a dialog over the current store. So a test
 * that replaces targets must do so before calling Open. Tests drive the dialog inside RunModal
 * with simulated keys and clicks, and MessageBoxCatcher collects any warnings. Afterwards they
 * compare three things: the list rows (Rows, RowOf), the store's catalogue in memory (Memory) and
 * what the database holds (Stored).
 */
#include "ui/edit_service_window.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/cell_view_header.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "model/service_catalogue.h"
#include "targets/target_store.h"
#include "storage/database_manager.h"
#include "tests/support/gui_dialog_driver.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Input;
using testsupport::MessageBoxCatcher;
using testsupport::RunModal;

class EditServiceWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English is fixed, so the expected warning texts and column titles can be compared as
        // literals.
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        database = std::make_shared<DatabaseManager>();
        // Each fixture's dir is its own temporary directory, so tests never share a database file.
        ASSERT_TRUE(database->open(dir / "tellurivane.db"));
        ASSERT_TRUE(database->initSchema());
        ASSERT_TRUE(database->seedDefaultServices());
        targets = std::make_shared<TargetStore>(database);
        themes = std::make_shared<ThemeManager>();
    }

    void TearDown() override
    {
        // Lets events left by dialogs closed in the test run before the fixture is torn down.
        testsupport::Pump(std::chrono::milliseconds(20));
    }

    std::unique_ptr<EditServiceWindow> Open()
    {
        // Every call builds a new dialog over the same store and themes.
        return std::make_unique<EditServiceWindow>(nullptr, tr("edit_service.title"), themes, targets);
    }

    // The controls by their window ids.
    static wxTextCtrl* Name(wxDialog& d) { return dynamic_cast<wxTextCtrl*>(d.FindWindow(EditServiceWindow::kNameId)); }
    // These finders return null when no window has the id or it is not of that type, through
    // FindWindow and dynamic_cast.
    static wxSpinCtrl* Port(wxDialog& d) { return dynamic_cast<wxSpinCtrl*>(d.FindWindow(EditServiceWindow::kPortId)); }
    static wxComboBox* ProtocolBox(wxDialog& d)
    {
        return dynamic_cast<wxComboBox*>(d.FindWindow(EditServiceWindow::kProtocolId));
    }
    static wxWindow* AddButton(wxDialog& d) { return d.FindWindow(EditServiceWindow::kAddId); }
    static wxWindow* DeleteButton(wxDialog& d) { return d.FindWindow(EditServiceWindow::kDeleteId); }

    /// Rows of the list as "name|port|protocol".
    static std::vector<std::string> Rows(const EditServiceWindow& d)
    {
        std::vector<std::string> rows;
        const wxCellViewDefaultDataSource& s = d.GetListSource();
        // Rows come in the data source's row order, with columns 0 to 2 joined by "|", e.g.
        // "SSH|22|TCP".
        for (unsigned r = 0; r < s.GetRowCount(); ++r)
            rows.push_back((s.GetCellText(r, 0) + "|" + s.GetCellText(r, 1) + "|" + s.GetCellText(r, 2)).utf8_string());
        return rows;
    }

    static int RowOf(const EditServiceWindow& d, const wxString& name)
    {
        const wxCellViewDefaultDataSource& s = d.GetListSource();
        // Returns the first row whose name column equals name, or -1 when no row does.
        for (unsigned r = 0; r < s.GetRowCount(); ++r)
            if (s.GetCellText(r, 0) == name)
                return static_cast<int>(r);
        return -1;
    }

    /// Clicks the middle of a row of the list.
    static void ClickRow(EditServiceWindow& d, int row)
    {
        wxCellView* list = d.GetList();
        const cellview::RowLayout& layout = list->GetRowLayout();
        // The point is in virtual coordinates: the middle of the first column and of the row.
        // CalcScrolledPosition turns it into window coordinates, so a row scrolled out of view
        // gives a point outside the list. Example: a row at top 100, 20 high, with the list
        // scrolled 60 down, gives y 110 - 60 = 50.
        const wxPoint virt(list->GetColumnWidth(0) / 2, layout.Top(row) + layout.Height(row) / 2);
        Input::ClickAt(list, list->CalcScrolledPosition(virt));
    }

    /// Selects a row the way a user reaches one out of view: click the first
    /// row, then arrow down.
    static void SelectRowByKeys(EditServiceWindow& d, int row)
    {
        // Clicking row 0 needs the first row in view. Hence the Scroll(0, 0) before the later
        // calls in the test that chooses entries.
        ClickRow(d, 0);
        for (int i = 0; i < row; ++i)
            Input::Key(WXK_DOWN);
    }

    static bool InCatalogue(const std::vector<Service>& services, const std::string& name, Protocol p, int port)
    {
        return std::any_of(services.begin(), services.end(), [&](const Service& s) {
            // A match needs name, protocol and port all equal.
            return s.name == name && s.protocol == p && s.port == port;
        });
    }

    // Memory copies the store's catalogue as it is now. Stored reads the database's rows afresh on
    // each call.
    std::vector<Service> Memory() const { return *targets->services(); }
    std::vector<Service> Stored() const { return database->loadServices(); }

    // Declared before database, so the directory outlives the database connection when the members
    // are destroyed in reverse order.
    testsupport::TempDir dir;
    std::shared_ptr<DatabaseManager> database;
    std::shared_ptr<TargetStore> targets;
    std::shared_ptr<ThemeManager> themes;
};

TEST_F(EditServiceWindowTest, ShowsTheCatalogueInItsOrderWithStripes)
{
    auto dialog = Open();
    const TargetStore::Services services = targets->services();
    const std::vector<Service>& catalogue = *services;
    const std::vector<std::string> rows = Rows(*dialog);
    ASSERT_EQ(rows.size(), catalogue.size());
    ASSERT_EQ(rows.size(), defaultServiceCatalogue().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Service& s = catalogue[i];
        // ICMP rows show "n/a" in the port column; every other protocol shows its number.
        const std::string port = s.protocol == Protocol::ICMP ? "n/a" : std::to_string(s.port);
        EXPECT_EQ(rows[i], s.name + "|" + port + "|" + toString(s.protocol));
    }
    const wxCellViewDefaultDataSource& source = dialog->GetListSource();
    EXPECT_EQ(source.GetColumnTitle(0), "Service");
    EXPECT_EQ(source.GetColumnTitle(1), "Port");
    EXPECT_EQ(source.GetColumnTitle(2), "Protocol");
    EXPECT_TRUE(source.IsColumnSortable(0));
    EXPECT_TRUE(source.IsColumnSortable(1));
    EXPECT_FALSE(source.IsColumnSortable(2));
    EXPECT_EQ(dialog->GetList()->GetSelectionMode(), wxCellView::kSelectRow);
    const Theme& theme = themes->current();
    for (unsigned r = 0; r < source.GetRowCount(); ++r)
        EXPECT_EQ(source.GetCellBackgroundColour(r, 2), r % 2 == 0 ? theme.rowColour() : theme.altRowColour()) << r;

    // Window identity and size limits.
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
    // At least 500 wide, as small as the layout allows; the sizes against a
    // laptop screen are checked with the other dialogs'.
    EXPECT_EQ(dialog->GetSize(), dialog->GetMinSize());
    EXPECT_GE(dialog->GetMinSize().x, dialog->FromDIP(500));
    EXPECT_EQ(dialog->GetList()->GetId(), EditServiceWindow::kListId);
    EXPECT_EQ(ProtocolBox(*dialog)->GetCount(), 5u);
    EXPECT_EQ(ProtocolBox(*dialog)->GetString(0), "TCP");
    EXPECT_EQ(ProtocolBox(*dialog)->GetString(1), "ICMP");
    EXPECT_EQ(ProtocolBox(*dialog)->GetString(2), "UDP");
    EXPECT_EQ(ProtocolBox(*dialog)->GetString(3), "HTTP");
    EXPECT_EQ(ProtocolBox(*dialog)->GetString(4), "HTTPS");
    // The form starts on TCP with port 80. Later tests compare against these defaults after a
    // reset.
    EXPECT_EQ(ProtocolBox(*dialog)->GetSelection(), 0);
    EXPECT_EQ(Port(*dialog)->GetValue(), 80);
}

// The store reads the catalogue from the database when it is made, at the
// start of the program: an entry stored by an earlier run is listed.
TEST_F(EditServiceWindowTest, ListsEntriesTheDatabaseHeldAtTheStart)
{
    // Written straight to the database, behind the store's back, so the store made in SetUp does
    // not list it.
    ASSERT_TRUE(database->addService(Service("Gopher", Protocol::TCP, 70)));
    ASSERT_FALSE(InCatalogue(Memory(), "Gopher", Protocol::TCP, 70));
    // A new store reads the catalogue when it is made. Open then uses this new store.
    targets = std::make_shared<TargetStore>(database);
    auto dialog = Open();
    EXPECT_TRUE(InCatalogue(Memory(), "Gopher", Protocol::TCP, 70));
    EXPECT_EQ(Rows(*dialog).back(), "Gopher|70|TCP");
}

TEST_F(EditServiceWindowTest, ReturnInTheFormAddsTheEntry)
{
    auto dialog = Open();
    const std::size_t before = Memory().size();
    MessageBoxCatcher boxes;
    // RunModal runs the lambda while the dialog is modal and returns the modal result. Escape
    // gives wxID_CANCEL.
    const int result = RunModal(*dialog, [&] {
        Input::TypeInto(Name(*dialog), "Web admin");
        Input::TypeInto(Port(*dialog), "8080");
        Input::Key(WXK_RETURN);
        // Return is handled through events, so the test waits until the store's catalogue grows
        // before pressing Escape.
        testsupport::WaitFor([&] { return Memory().size() > before; });
        Input::Key(WXK_ESCAPE);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_TRUE(dialog->CatalogueChanged());
    EXPECT_TRUE(InCatalogue(Memory(), "Web admin", Protocol::TCP, 8080));
    EXPECT_TRUE(InCatalogue(Stored(), "Web admin", Protocol::TCP, 8080));
    EXPECT_EQ(Rows(*dialog).back(), "Web admin|8080|TCP");
    // The entry just added is the selected row, and it is the last one.
    EXPECT_EQ(dialog->GetList()->GetSelectedRow(), static_cast<int>(Rows(*dialog).size()) - 1);
    // The form is ready for the next entry.
    EXPECT_EQ(Name(*dialog)->GetValue(), "");
    EXPECT_EQ(Port(*dialog)->GetValue(), 80);
}

TEST_F(EditServiceWindowTest, ClickingAddAddsAndBlankNamesCount)
{
    auto dialog = Open();
    MessageBoxCatcher boxes;
    // Closed as by the close box.
    const int result = RunModal(*dialog, [&] {
        Input::TypeInto(Name(*dialog), "Mail submission");
        Input::TypeInto(Port(*dialog), "587");
        Input::Click(AddButton(*dialog));
        // Only blanks: not trimmed, so it is a name.
        Input::TypeInto(Name(*dialog), "   ");
        Input::TypeInto(Port(*dialog), "2525");
        Input::Click(AddButton(*dialog));
        // Close ends the modal loop as the close box does, again with wxID_CANCEL.
        dialog->Close();
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_TRUE(InCatalogue(Stored(), "Mail submission", Protocol::TCP, 587));
    EXPECT_TRUE(InCatalogue(Stored(), "   ", Protocol::TCP, 2525));
    EXPECT_TRUE(InCatalogue(Memory(), "   ", Protocol::TCP, 2525));
}

// While another connection holds the database's write lock, an entry the
// database refuses is not listed, the window says so, and the form keeps it.
TEST_F(EditServiceWindowTest, AnEntryTheLockedDatabaseRefusesIsNotListedAndTheFormKeepsIt)
{
    // A 50 ms busy timeout makes the refused write fail quickly instead of waiting on the lock.
    database->setBusyTimeout(50);
    auto dialog = Open();
    const std::size_t rowsBefore = Rows(*dialog).size();
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "tellurivane.db").c_str(), &lock), SQLITE_OK);
    // BEGIN IMMEDIATE on a second connection takes the database's write lock and holds it while
    // the dialog runs.
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    MessageBoxCatcher boxes;
    RunModal(*dialog, [&] {
        Input::TypeInto(Name(*dialog), "Mail submission");
        Input::TypeInto(Port(*dialog), "587");
        Input::Click(AddButton(*dialog));
        dialog->Close();
    });
    // The lock is released only after the dialog has closed, so every write attempt in it met the
    // lock.
    sqlite3_exec(lock, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_EQ(boxes.Texts(), std::vector<wxString>{tr("edit_service.not_saved")});
    EXPECT_EQ(Rows(*dialog).size(), rowsBefore);
    EXPECT_FALSE(InCatalogue(Memory(), "Mail submission", Protocol::TCP, 587));
    EXPECT_FALSE(InCatalogue(Stored(), "Mail submission", Protocol::TCP, 587));
    EXPECT_FALSE(dialog->CatalogueChanged());
    EXPECT_EQ(Name(*dialog)->GetValue(), "Mail submission");
    EXPECT_EQ(Port(*dialog)->GetValue(), 587);
}

// One refused entry: a label for SCOPED_TRACE, a callback that fills the form, and the single
// warning expected.
struct BadEntry {
    const char* name;
    std::function<void(EditServiceWindow&)> fill;
    const char* message;
};

TEST_F(EditServiceWindowTest, BadEntriesAreRefusedWithOneMessageAndChangeNothing)
{
    const auto type = [](const char* nameText, const char* portText) {
        // Builds a filler that types the given name and port into the form.
        return [=](EditServiceWindow& d) {
            Input::TypeInto(Name(d), wxString::FromUTF8(nameText));
            Input::TypeInto(Port(d), portText);
        };
    };
    const std::string longName(10000, 'n');
    const BadEntry cases[] = {
        {"ICMP chosen",
         [](EditServiceWindow& d) {
             Input::TypeInto(Name(d), "Ping two");
             Input::TypeInto(Port(d), "7");
             // Tab moves the focus to the protocol box, and Down selects its next entry, ICMP at
             // index 1.
             Input::Key(WXK_TAB);
             Input::Key(WXK_DOWN);
         },
         "The catalogue already has its ICMP service; there is only one."},
        {"empty name", type("", "8081"), "Please enter a name for the service."},
        {"empty name before a bad port", type("", "0"), "Please enter a name for the service."},
        {"port 0", type("Nothing", "0"), "Please enter a port between 1 and 65535."},
        {"port above 65535", type("Too far", "70000"), "Please enter a port between 1 and 65535."},
        {"no port at all", type("Empty port", ""), "Please enter a port between 1 and 65535."},
        {"name of 10,000 characters",
         [&](EditServiceWindow& d) {
             // Typing 10,000 keys would take minutes; set it as a paste would.
             Name(d)->ChangeValue(wxString(longName));
             Input::TypeInto(Port(d), "22");
         },
         "The name is too long: a service name has at most 64 characters."},
        {"taken protocol and port", type("Secure shell", "22"),
         "Cannot add \"Secure shell\": port 22/TCP is already in the catalogue."},
    };
    // Each case gets a fresh dialog, and the catalogue, the database and the list rows are all
    // compared before and after.
    for (const BadEntry& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = Open();
        const std::vector<Service> memoryBefore = Memory();
        const std::vector<Service> storedBefore = Stored();
        const std::vector<std::string> rowsBefore = Rows(*dialog);
        MessageBoxCatcher boxes;
        RunModal(*dialog, [&] {
            c.fill(*dialog);
            Input::Click(AddButton(*dialog));
            // Waits up to 1500 ms for the warning, then closes the dialog. Exactly one box may
            // appear.
            testsupport::WaitFor([&] { return !boxes.Messages().empty(); }, std::chrono::milliseconds(1500));
            dialog->Close();
        });
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].caption, "Warning");
        EXPECT_EQ(boxes.Messages()[0].message, c.message);
        EXPECT_FALSE(dialog->CatalogueChanged());
        EXPECT_EQ(Memory().size(), memoryBefore.size());
        EXPECT_EQ(Stored().size(), storedBefore.size());
        EXPECT_EQ(Rows(*dialog), rowsBefore);
    }
}

TEST_F(EditServiceWindowTest, AnOutOfRangePortIsNeverAddedUnseen)
{
    auto dialog = Open();
    MessageBoxCatcher boxes;
    RunModal(*dialog, [&] {
        Input::TypeInto(Name(*dialog), "Far away");
        Input::TypeInto(Port(*dialog), "70000");
        // Return keeps the text as typed: refused every time.
        Input::Key(WXK_RETURN);
        Input::Key(WXK_RETURN);
        // A click moves the focus, and the field then shows its limit in
        // place of the text: refused once more, then the value now shown counts.
        Input::Click(AddButton(*dialog));
        // Once the focus has left it, the spin control shows its 65535 limit in place of the typed
        // 70000.
        EXPECT_EQ(Port(*dialog)->GetTextValue(), "65535");
        Input::Click(AddButton(*dialog));
        dialog->Close();
    });
    // Three refusals: two on Return and one on the first click. The fourth attempt adds the entry.
    EXPECT_EQ(boxes.Texts(), std::vector<wxString>(3, "Please enter a port between 1 and 65535."));
    EXPECT_TRUE(InCatalogue(Stored(), "Far away", Protocol::TCP, 65535));
    // 70000 % 65536 is 4464. No entry holds the typed value cut to 16 bits.
    EXPECT_FALSE(InCatalogue(Stored(), "Far away", Protocol::TCP, 70000 % 65536));
}

TEST_F(EditServiceWindowTest, IcmpAndBackRestoresTheForm)
{
    auto dialog = Open();
    RunModal(*dialog, [&] {
        Input::TypeInto(Name(*dialog), "Telnet");
        Input::TypeInto(Port(*dialog), "23");
        Input::Key(WXK_TAB);
        Input::Key(WXK_DOWN);
        // ICMP disables the name and port fields and fills them with "ICMP Ping" and 0.
        EXPECT_EQ(ProtocolBox(*dialog)->GetSelection(), 1);
        EXPECT_FALSE(Port(*dialog)->IsEnabled());
        EXPECT_FALSE(Name(*dialog)->IsEnabled());
        EXPECT_EQ(Port(*dialog)->GetValue(), 0);
        EXPECT_EQ(Name(*dialog)->GetValue(), "ICMP Ping");
        Input::Key(WXK_UP);
        EXPECT_EQ(ProtocolBox(*dialog)->GetSelection(), 0);
        dialog->Close();
    });
    // Back on TCP, the form returns to its defaults: an empty name and port 80, both editable
    // again.
    EXPECT_TRUE(Port(*dialog)->IsEnabled());
    EXPECT_TRUE(Name(*dialog)->IsEnabled());
    EXPECT_EQ(Port(*dialog)->GetValue(), 80);
    EXPECT_EQ(Name(*dialog)->GetValue(), "");
}

TEST_F(EditServiceWindowTest, DeleteRefusesWithoutSelectionAndBuiltIns)
{
    auto dialog = Open();
    const std::size_t before = Memory().size();
    MessageBoxCatcher boxes;
    RunModal(*dialog, [&] {
        // The first click has no row selected. The second has SSH selected, a built-in service.
        // Each gives one warning, in that order.
        Input::Click(DeleteButton(*dialog));
        ClickRow(*dialog, RowOf(*dialog, "SSH"));
        Input::Click(DeleteButton(*dialog));
        dialog->Close();
    });
    EXPECT_EQ(boxes.Texts(), (std::vector<wxString>{"Please select the service to delete.",
                                                    "Built-in services cannot be deleted."}));
    EXPECT_EQ(Memory().size(), before);
    EXPECT_TRUE(InCatalogue(Stored(), "SSH", Protocol::TCP, 22));
    EXPECT_FALSE(dialog->CatalogueChanged());
}

TEST_F(EditServiceWindowTest, DeletesExactlyTheEntryShownAfterASort)
{
    Target web;
    web.hostname = "web.example";
    web.services = {Service("HTTP Probe", Protocol::HTTP, 80)};
    // A target that uses "HTTP Probe", added before the dialog opens, so its deletion can be
    // checked against the target's own list.
    targets->addTarget(web);

    auto dialog = Open();
    MessageBoxCatcher boxes;
    RunModal(*dialog, [&] {
        // Sort by name, descending: the rows no longer follow the catalogue.
        wxCellView* list = dialog->GetList();
        for (int i = 0; i < 2; ++i) {
            // Two clicks on the first column's header: the second reverses the sort, which
            // GetSortOrder then reports as 2.
            Input::ClickAt(list->GetHeader(), wxPoint(list->GetColumnWidth(0) / 2, list->GetHeaderHeight() / 2));
        }
        SelectRowByKeys(*dialog, RowOf(*dialog, "HTTP Probe"));
        // The row reached by keys must be the selected one, so the deletion acts on the row shown.
        EXPECT_EQ(dialog->GetList()->GetSelectedRow(), RowOf(*dialog, "HTTP Probe"));
        Input::Click(DeleteButton(*dialog));
        dialog->Close();
    });
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(dialog->GetListSource().GetSortOrder(), 2);
    EXPECT_EQ(RowOf(*dialog, "HTTP Probe"), -1);
    EXPECT_FALSE(InCatalogue(Memory(), "HTTP Probe", Protocol::HTTP, 80));
    EXPECT_FALSE(InCatalogue(Stored(), "HTTP Probe", Protocol::HTTP, 80));
    // Entries next to the deleted one by name or port stay in the database, so only the chosen row
    // went.
    EXPECT_TRUE(InCatalogue(Stored(), "HTTPS Probe", Protocol::HTTPS, 443));
    EXPECT_TRUE(InCatalogue(Stored(), "HTTP", Protocol::TCP, 80));
    EXPECT_EQ(Memory().size(), defaultServiceCatalogue().size() - 1);
    // After the deletion no row is selected.
    EXPECT_EQ(dialog->GetList()->GetSelectedRow(), -1);
    EXPECT_TRUE(dialog->CatalogueChanged());
    // The target keeps its own copy.
    ASSERT_EQ(targets->targets()->size(), 1u);
    EXPECT_EQ((*targets->targets())[0].services.at(0).name, "HTTP Probe");
    // The stripes follow the rows as shown.
    const Theme& theme = themes->current();
    const wxCellViewDefaultDataSource& source = dialog->GetListSource();
    for (unsigned r = 0; r < source.GetRowCount(); ++r)
        EXPECT_EQ(source.GetCellBackgroundColour(r, 0), r % 2 == 0 ? theme.rowColour() : theme.altRowColour()) << r;
}

TEST_F(EditServiceWindowTest, ChoosingAnEntryLoadsEveryFieldIntoTheForm)
{
    Service slowWeb("Slow Web", Protocol::TCP, 8081);
    slowWeb.slowThresholdMs = 250;
    // Added through the store, so the catalogue in memory lists it when the dialog opens.
    ASSERT_EQ(targets->addService(slowWeb), TargetStore::Change::Made);
    auto dialog = Open();
    RunModal(*dialog, [&] {
        SelectRowByKeys(*dialog, RowOf(*dialog, "Slow Web"));
        EXPECT_EQ(Name(*dialog)->GetValue(), "Slow Web");
        EXPECT_EQ(Port(*dialog)->GetValue(), 8081);
        EXPECT_EQ(ProtocolBox(*dialog)->GetStringSelection(), "TCP");
        EXPECT_EQ(dialog->GetSlowThreshold()->GetValue(), 250);
        // Returns the list to its top, so SelectRowByKeys can click row 0.
        dialog->GetList()->Scroll(0, 0);  // the first row in view, for the click
        SelectRowByKeys(*dialog, RowOf(*dialog, "HTTPS Probe"));
        EXPECT_EQ(Name(*dialog)->GetValue(), "HTTPS Probe");
        EXPECT_EQ(Port(*dialog)->GetValue(), 443);
        EXPECT_EQ(ProtocolBox(*dialog)->GetStringSelection(), "HTTPS");
        EXPECT_EQ(dialog->GetSlowThreshold()->GetValue(), 0);
        EXPECT_EQ(dialog->GetExpectedStatus()->GetValue(), 200);
        EXPECT_TRUE(dialog->GetExpectedStatus()->IsEnabled());
        EXPECT_FALSE(dialog->GetPayload()->IsEnabled());
        dialog->GetList()->Scroll(0, 0);
        SelectRowByKeys(*dialog, RowOf(*dialog, "NTP"));
        EXPECT_EQ(ProtocolBox(*dialog)->GetStringSelection(), "UDP");
        EXPECT_EQ(Port(*dialog)->GetValue(), 123);
        EXPECT_TRUE(dialog->GetPayload()->IsEnabled());
        EXPECT_TRUE(dialog->GetPayload()->GetStringSelection().StartsWith("NTP"));
        EXPECT_FALSE(dialog->GetExpectedStatus()->IsEnabled());
        dialog->Close();
    });
}

// Every kind the program checks can be added, each with what it needs.
TEST_F(EditServiceWindowTest, AddsEveryKindWithItsRequestOrExpectedStatus)
{
    auto dialog = Open();
    MessageBoxCatcher boxes;
    RunModal(*dialog, [&] {
        // UDP: the request chosen sets the port.
        Input::TypeInto(Name(*dialog), "Resolver");
        // SetSelection changes the box without sending an event, so the test sends wxEVT_COMBOBOX
        // itself for the dialog to update the form.
        ProtocolBox(*dialog)->SetSelection(2);
        wxCommandEvent protocolChanged(wxEVT_COMBOBOX, EditServiceWindow::kProtocolId);
        dialog->GetEventHandler()->ProcessEvent(protocolChanged);
        EXPECT_TRUE(dialog->GetPayload()->IsEnabled());
        EXPECT_FALSE(dialog->GetExpectedStatus()->IsEnabled());
        // Port 53 is in the catalogue already: the OpenVPN one is not.
        dialog->GetPayload()->SetSelection(5);
        wxCommandEvent payloadChanged(wxEVT_CHOICE, EditServiceWindow::kPayloadId);
        dialog->GetEventHandler()->ProcessEvent(payloadChanged);
        // Choosing the request at index 5 sets the port to 1194.
        EXPECT_EQ(Port(*dialog)->GetValue(), 1194);
        // A typed port shows the request it selects, or none.
        Input::TypeInto(Port(*dialog), "5353");
        // A typed port with no matching request shows the "none" entry.
        EXPECT_EQ(dialog->GetPayload()->GetStringSelection(), tr("edit_service.payload_none"));
        Input::Click(AddButton(*dialog));
        // HTTP with an expected status.
        Input::TypeInto(Name(*dialog), "Login page");
        ProtocolBox(*dialog)->SetSelection(3);
        // The same event object is sent again after each new selection.
        dialog->GetEventHandler()->ProcessEvent(protocolChanged);
        EXPECT_TRUE(dialog->GetExpectedStatus()->IsEnabled());
        Input::TypeInto(Port(*dialog), "8080");
        Input::TypeInto(dialog->GetExpectedStatus(), "401");
        Input::Click(AddButton(*dialog));
        // HTTPS.
        Input::TypeInto(Name(*dialog), "Admin");
        ProtocolBox(*dialog)->SetSelection(4);
        dialog->GetEventHandler()->ProcessEvent(protocolChanged);
        Input::TypeInto(Port(*dialog), "8443");
        Input::Click(AddButton(*dialog));
        dialog->Close();
    });
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Texts().front().utf8_string();
    const auto find = [&](const std::string& name) {
        const std::vector<Service> stored = Stored();
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const Service& s) { return s.name == name; });
        // A missing name gives a default-made Service, so the checks below fail instead of reading
        // past the end.
        return it == stored.end() ? Service() : *it;
    };
    EXPECT_EQ(find("Resolver").protocol, Protocol::UDP);
    EXPECT_EQ(find("Resolver").port, 5353);
    EXPECT_EQ(find("Login page").protocol, Protocol::HTTP);
    EXPECT_EQ(find("Login page").port, 8080);
    EXPECT_EQ(find("Login page").httpExpectedStatus, 401);
    EXPECT_EQ(find("Admin").protocol, Protocol::HTTPS);
    EXPECT_EQ(find("Admin").port, 8443);
    // HTTPS added without an expected status keeps the default of 200.
    EXPECT_EQ(find("Admin").httpExpectedStatus, 200);
    const auto rows = Rows(*dialog);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Login page|8080|HTTP"), rows.end());
    // Column 4 shows the expected status for HTTP entries and the request's name for UDP entries
    // such as DNS.
    EXPECT_EQ(dialog->GetListSource().GetCellText(RowOf(*dialog, "Login page"), 4),
              wxString::Format(tr("edit_service.expects_status"), 401));
    EXPECT_EQ(dialog->GetListSource().GetCellText(RowOf(*dialog, "DNS"), 4), "DNS");
}

TEST_F(EditServiceWindowTest, EscapeClosesAndKeepsWhatWasAdded)
{
    auto dialog = Open();
    const int result = RunModal(*dialog, [&] {
        Input::TypeInto(Name(*dialog), "Alt HTTP");
        Input::TypeInto(Port(*dialog), "8000");
        Input::Click(AddButton(*dialog));
        // Escape is pressed with the focus in the list.
        Input::Click(dialog->GetList());
        Input::Key(WXK_ESCAPE);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(InCatalogue(Stored(), "Alt HTTP", Protocol::TCP, 8000));
    // Opening again shows it, from memory, once.
    auto again = Open();
    const auto rows = Rows(*again);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Alt HTTP|8000|TCP"), 1);
}

} // namespace
