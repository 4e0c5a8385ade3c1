// A home on a read-only file system: the window shows the hosts and results
// the database holds, and says in its status bar and in a message at start
// that nothing can be saved.
#include <gtest/gtest.h>
#include <wx/timer.h>

#include <cstdlib>
#include <memory>

#include "tests/support/gui_modal.h"
#include "tests/support/read_only_mount.h"
#include "tests/ui/main_window_fixture.h"

using namespace uitest;

namespace {

class MainWindowReadOnly : public MainWindowFixture {
protected:
    /// Fills the database with two hosts and results, then opens it again
    /// through a read-only bind mount of its directory.
    void reopenReadOnly()
    {
        targets->addTarget(target("alpha.test", {service("Ping", Protocol::ICMP, 0)}));
        targets->addTarget(target("beta.test", {service("Web", Protocol::TCP, 80)}));
        ASSERT_TRUE(database->saveScanResult(result("alpha.test", "Ping", ProbeStatus::Available, 7)));
        ASSERT_TRUE(database->saveScanResult(result("beta.test", "Web", ProbeStatus::Refused)));
        database->close();
        home = std::make_unique<testsupport::ReadOnlyMount>(dir.path());
        ASSERT_TRUE(database->open(home->file("tellurivane.db")));
        database->initSchema();
        database->seedDefaultServices();
        // The store reads what the read-only file holds, as at a start.
        targets = std::make_shared<TargetStore>(database);
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        home.reset();
    }

    std::unique_ptr<testsupport::ReadOnlyMount> home;
};

// The screen as the X server shows it, through ImageMagick's "import".
void grabScreen(const wxRect& r, const std::string& name)
{
    const std::string dir = std::string(TV_BIN_DIR) + "/../tests/screenshots";
    const std::string command = "mkdir -p " + dir + " && import -window root -crop " + std::to_string(r.width) +
                                "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                std::to_string(r.y) + " " + dir + "/" + name + ".png";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "no screenshot: " << command;
}

}  // namespace

TEST_F(MainWindowReadOnly, ShowsTheHostsAndSaysNothingIsSaved)
{
    if (const std::string why = testsupport::ReadOnlyMount::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    reopenReadOnly();

    testsupport::ModalAnswerer answers;
    open();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !answers.messages().empty(); }, std::chrono::seconds(10)));

    EXPECT_NE(rowOf("alpha.test"), -1);
    EXPECT_NE(rowOf("beta.test"), -1);
    EXPECT_TRUE(status(0).StartsWith("Database read-only, nothing is saved - ")) << status(0);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_TRUE(answers.messages()[0].StartsWith("The database cannot be written")) << answers.messages()[0];
    EXPECT_NE(answers.messages()[0].Find(wxString::FromUTF8(home->file("tellurivane.db"))), wxNOT_FOUND);

    // Later status texts keep the note.
    quietScheduler();
    testsupport::Pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(status(0).StartsWith("Database read-only, nothing is saved - ")) << status(0);

}

// Pictures for a person to look at: the message at start over the window,
// then the window with its status bar.
TEST_F(MainWindowReadOnly, DISABLED_Screenshots)
{
    if (const std::string why = testsupport::ReadOnlyMount::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    reopenReadOnly();
    wxTimer grab;
    grab.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* box = dynamic_cast<wxDialog*>(top); box != nullptr && box->IsModal()) {
                grabScreen(wxRect(0, 0, wxGetDisplaySize().x, wxGetDisplaySize().y), "main-read-only-message");
                box->EndModal(wxID_OK);
                return;
            }
    });
    grab.Start(1500, wxTIMER_ONE_SHOT);
    open();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !grab.IsRunning(); }, std::chrono::seconds(10)));
    testsupport::Pump(std::chrono::milliseconds(1000));
    window->Raise();
    testsupport::Pump(std::chrono::milliseconds(400));
    grabScreen(window->GetScreenRect(), "main-read-only");
}
