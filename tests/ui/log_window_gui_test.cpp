/*
 * Drives a real LogWindow against a log file in a per-test temporary directory, polling with
 * WaitFor because the window loads and follows the file in the background. Each test opens the
 * window, writes to the file directly or through FileLogger (at times from another thread), and
 * checks the text control, the clear button and the file status label. The cases cover the opening
 * tail of the file, invalid UTF-8, following appends across a clear, flooding past the shown-line
 * limit, closing during heavy writing, and a path that is missing, linked, a directory or
 * unreachable.
 */
#include "ui/log_window.h"

#include <gtest/gtest.h>
#include <wx/activityindicator.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/file_logger.h"
#include "core/translations.h"
#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::AppendToFile;
using testsupport::TempDir;
using testsupport::WaitFor;

namespace {

// Builds "line from" through "line to" inclusive, one per line; empty when from is greater than
// to.
std::string lines(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

class LogWindowTest : public ::testing::Test {
protected:
    // Translations must be loaded before tr or lookup is called, because statusShows and the
    // truncation mark rely on the English texts.
    void SetUp() override
    {
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        path_ = dir_ / "tellurivane.log";
    }

    // wxWidgets deletes a destroyed top-level window later, so the weak reference is polled until
    // it clears, keeping the window from outliving the fixture's temporary directory.
    void TearDown() override
    {
        if (window_)
            window_->Destroy();
        WaitFor([this] { return !window_; }, 2s);
    }

    // Only a weak reference is kept, so window_ turns null once wx deletes the window; tests use
    // that to tell that it closed.
    LogWindow* open()
    {
        auto* w = new LogWindow(nullptr, path_, themes_);
        window_ = w;
        w->Show();
        w->Raise();
        return w;
    }

    std::string shown() const { return window_->GetText()->GetValue().utf8_string(); }
    // Loading counts as done only when the window's flag is clear and its activity indicator is
    // hidden as well.
    bool loaded() const { return !window_->IsLoading() && !window_->GetActivityIndicator()->IsShown(); }
    bool statusShows(const std::string& key) const
    {
        // The message with the path filled in, up to a second argument if any;
        // the label may be wrapped.
        wxString expected = tr(key);
        expected.Replace("%s", wxString::FromUTF8(path_), false);
        expected = expected.BeforeFirst('%');
        wxString label = window_->GetFileStatus()->GetLabel();
        label.Replace("\n", " ");
        return window_->GetFileStatus()->IsShown() && label.Contains(expected);
    }

    TempDir dir_;
    std::string path_;
    std::shared_ptr<ThemeManager> themes_ = std::make_shared<ThemeManager>();
    // Cleared by wx when the window is deleted, so a closed window never leaves a dangling pointer
    // here.
    wxWeakRef<LogWindow> window_;
};

TEST_F(LogWindowTest, OpensOnTheLast200Lines)
{
    struct Case {
        int count;
        std::string expected;
    };
    const std::string mark = Translations::instance().lookup("log.truncated") + "\n";
    for (const Case& c : {Case{150, lines(1, 150)}, Case{201, mark + lines(2, 201)}}) {
        SCOPED_TRACE(c.count);
        // Each case starts from a fresh file and a fresh window, and the window is destroyed at
        // the end of the loop before the next open.
        fs::remove(path_);
        AppendToFile(path_, lines(1, c.count));
        open();
        ASSERT_TRUE(WaitFor([&] { return loaded() && shown() == c.expected; }));
        EXPECT_TRUE(window_->GetClearButton()->IsEnabled());
        EXPECT_FALSE(window_->GetFileStatus()->IsShown());
        window_->Destroy();
        ASSERT_TRUE(WaitFor([&] { return !window_; }));
    }
}

TEST_F(LogWindowTest, InvalidUtf8ShowsReplacementCharacters)
{
    // Each of the two invalid bytes must turn into its own replacement character, and the lines
    // around them must stay intact.
    AppendToFile(path_, "before\nbad \xff\xfe end\nafter\n");
    open();
    ASSERT_TRUE(WaitFor([&] { return loaded() && !shown().empty(); }));
    EXPECT_EQ(shown(), "before\nbad \xEF\xBF\xBD\xEF\xBF\xBD end\nafter\n");
}

TEST_F(LogWindowTest, FollowsAnotherThreadAndSurvivesAClear)
{
    AppendToFile(path_, "old line\n");
    LogWindow* w = open();
    ASSERT_TRUE(WaitFor([&] { return loaded() && shown() == "old line\n"; }));

    // Lines come through the program's own file sink, from another thread.
    auto sink = std::make_shared<FileLogger>(path_);
    // The 10 ms pause spreads the writes out, so the window has to follow appends as they arrive
    // instead of reading them all at once.
    std::thread writer([&] {
        for (int i = 1; i <= 20; ++i) {
            sink->write(LogLevel::Info, "line " + std::to_string(i));
            std::this_thread::sleep_for(10ms);
        }
    });
    // The result is kept and asserted only after join, so a failed wait never returns while the
    // writer thread is still running.
    const bool followed = WaitFor([&] { return shown() == "old line\n" + lines(1, 20); });
    writer.join();
    ASSERT_TRUE(followed) << shown();

    // Clear with the mouse: the control, the file and the button.
    wxGradientButton* clear = w->GetClearButton();
    wxUIActionSimulator sim;
    // The pointer is moved to the button's centre in screen coordinates, so the simulated click
    // lands on it.
    sim.MouseMove(clear->ClientToScreen(wxPoint(clear->GetClientSize().x / 2, clear->GetClientSize().y / 2)));
    sim.MouseClick();
    // The button disables once there is nothing left to clear, which marks the clear as finished.
    ASSERT_TRUE(WaitFor([&] { return !clear->IsEnabled(); }));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(fs::file_size(path_), 0u);

    // The sink writes on at the start of the emptied file; nothing old comes back.
    for (int i = 21; i <= 25; ++i)
        sink->write(LogLevel::Info, "line " + std::to_string(i));
    // The button enables again once the file holds text again.
    ASSERT_TRUE(WaitFor([&] { return shown() == lines(21, 25); })) << shown();
    EXPECT_TRUE(clear->IsEnabled());
    // Waiting a little longer shows that no stale text turns up after the new lines.
    testsupport::Pump(300ms);
    EXPECT_EQ(shown(), lines(21, 25));
}

TEST_F(LogWindowTest, ClosingWhileLinesPourInJoinsTheReader)
{
    AppendToFile(path_, "start\n");
    open();
    ASSERT_TRUE(WaitFor([&] { return loaded(); }));
    std::atomic<bool> stop{false};
    auto sink = std::make_shared<FileLogger>(path_);
    std::thread writer([&] {
        // A steady pour, tens of thousands of lines a second, rather than a
        // flood that starves the display and makes closing wait for it.
        for (int i = 0; !stop && i < 500000; ++i) {
            sink->write(LogLevel::Info, "pouring " + std::to_string(i));
            if (i % 100 == 99)
                std::this_thread::sleep_for(1ms);
        }
    });
    // The close is sent only once lines are showing, so the reader is busy when the window goes.
    ASSERT_TRUE(WaitFor([&] { return shown().find("pouring") != std::string::npos; }));
    wxGradientButton* close = window_->GetCloseButton();
    // The click goes straight to the button's handler with the close id instead of through a
    // simulated mouse.
    wxCommandEvent click(wxEVT_BUTTON, LogWindow::kCloseId);
    click.SetEventObject(close);
    close->GetEventHandler()->ProcessEvent(click);
    const bool gone = WaitFor([&] { return !window_; });
    // stop is set after the wait whatever its outcome, so the writer always ends before join.
    stop = true;
    writer.join();
    EXPECT_TRUE(gone);
}

TEST_F(LogWindowTest, KeepsOnlyTheNewestLinesWhenFlooded)
{
    open();
    ASSERT_TRUE(WaitFor([&] { return loaded(); }));
    // This is 2500 lines past the limit but still few enough to arrive in one read.
    const int total = static_cast<int>(LogWindow::kMaxShownLines) + 2500;
    AppendToFile(path_, lines(1, total));
    ASSERT_TRUE(WaitFor([&] { return shown().ends_with("line " + std::to_string(total) + "\n"); }, 10s));
    // The text ends with a newline, so the line count includes an empty last line, and one is
    // taken off.
    EXPECT_LE(window_->GetText()->GetNumberOfLines() - 1, static_cast<int>(LogWindow::kMaxShownLines));
    EXPECT_EQ(window_->GetSkipCount(), 0u);  // all of it fitted into one read

    // Far more than one read takes (1 MiB) arrives at once: the end is shown,
    // after the mark that says lines were left out.
    std::string flood;
    // About 37 bytes a line over 100000 lines comes to several megabytes, well beyond one read.
    for (int i = 0; i < 100000; ++i)
        flood += "flood line " + std::to_string(i) + std::string(20, '.') + "\n";
    AppendToFile(path_, flood);
    ASSERT_TRUE(WaitFor([&] { return shown().ends_with("flood line 99999" + std::string(20, '.') + "\n"); }, 10s));
    EXPECT_GE(window_->GetSkipCount(), 1u);
    EXPECT_TRUE(shown().starts_with(Translations::instance().lookup("log.truncated") + "\n"));
    EXPECT_LE(window_->GetText()->GetNumberOfLines() - 1, static_cast<int>(LogWindow::kMaxShownLines));
}

TEST_F(LogWindowTest, MissingFileIsWaitedFor)
{
    open();
    // With no file, loading still finishes, showing the missing-file status and a disabled clear
    // button, while the path is still watched.
    ASSERT_TRUE(WaitFor([&] { return loaded() && statusShows("log.file_missing"); }));
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(window_->GetClearButton()->IsEnabled());
    // A temporary FileLogger creates the file; the window picks it up and hides the status.
    FileLogger(path_).write(LogLevel::Info, "first line");
    ASSERT_TRUE(WaitFor([&] { return shown() == "first line\n"; }));
    EXPECT_TRUE(WaitFor([&] { return !window_->GetFileStatus()->IsShown(); }));
    EXPECT_TRUE(window_->GetClearButton()->IsEnabled());
}

TEST_F(LogWindowTest, FileDeletedReplacedByALinkOrUnreadableIsReported)
{
    AppendToFile(path_, "ours\n");
    open();
    ASSERT_TRUE(WaitFor([&] { return loaded() && shown() == "ours\n"; }));

    // The same window is taken through a deleted file, a symlink, a directory and a recreated
    // file, each reported by its own status message.
    fs::remove(path_);
    ASSERT_TRUE(WaitFor([&] { return statusShows("log.file_missing"); }));

    const std::string other = dir_ / "someone-elses";
    AppendToFile(other, "not for you\n");
    fs::create_symlink(other, path_);
    ASSERT_TRUE(WaitFor([&] { return statusShows("log.file_link"); }));

    // Clearing must not empty the file the link points at.
    wxCommandEvent click(wxEVT_BUTTON, LogWindow::kClearId);
    window_->GetClearButton()->GetEventHandler()->ProcessEvent(click);
    // 12 is the byte length of "not for you" and its newline, so the file behind the link is
    // unchanged.
    EXPECT_EQ(fs::file_size(other), 12u);

    fs::remove(path_);
    fs::create_directory(path_);
    ASSERT_TRUE(WaitFor([&] { return statusShows("log.file_foreign"); }));

    fs::remove(path_);
    AppendToFile(path_, "back again\n");
    ASSERT_TRUE(WaitFor([&] { return !window_->GetFileStatus()->IsShown(); }));
    EXPECT_TRUE(WaitFor([&] { return shown() == "back again\n"; })) << shown();
    // The linked file's text must never have reached the window.
    EXPECT_EQ(shown().find("not for you"), std::string::npos);
}

TEST_F(LogWindowTest, UnreachablePathShowsTheReason)
{
    // A directory link that points at itself means no path through it can be resolved.
    fs::create_directory_symlink(dir_ / "loop", dir_ / "loop");
    path_ = dir_ / "loop/tellurivane.log";
    open();
    ASSERT_TRUE(WaitFor([&] { return statusShows("log.file_unreadable"); }));
    // The status names the full path that could not be reached.
    EXPECT_TRUE(window_->GetFileStatus()->GetLabel().Contains(wxString::FromUTF8(path_)));
}

TEST_F(LogWindowTest, EscapeClosesTheWindow)
{
    AppendToFile(path_, "x\n");
    open();
    ASSERT_TRUE(WaitFor([&] { return loaded(); }));
    window_->GetText()->SetFocus();
    // Without a window manager the keyboard goes to the window under the pointer.
    wxUIActionSimulator sim;
    sim.MouseMove(window_->GetText()->ClientToScreen(wxPoint(20, 20)));
    // Pumping lets the pointer move take effect before the key is sent.
    testsupport::Pump(50ms);
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !window_; }));
}

} // namespace
