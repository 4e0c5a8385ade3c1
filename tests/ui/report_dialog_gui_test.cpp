// "Export Report": the dialog's choices, and the whole way from the File
// menu to the file written off the GUI thread, or the message saying why not.
#include "ui/report_dialog.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/text_format.h"
#include "tests/support/read_only_mount.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/command_ids.h"

using namespace uitest;

namespace {

// Answers the report dialog with a choice, the file chooser with a path and
// message boxes with OK, noting each message box's title and text.
class ExportAnswers : public wxModalDialogHook {
public:
    // Registering makes each modal dialog shown while this object lives pass through Enter and
    // Exit, and the destructor unregisters it, so an instance answers only within the test that
    // holds it.
    ExportAnswers() { Register(); }
    ~ExportAnswers() override { Unregister(); }
    ExportAnswers(const ExportAnswers&) = delete;
    ExportAnswers& operator=(const ExportAnswers&) = delete;

    // Runs on the report dialog just before it is closed with OK; when empty, the dialog's own
    // defaults are accepted.
    std::function<void(ReportDialog&)> choose;
    std::string path;
    // Gets the title of each dialog that is neither the report dialog nor the file chooser; the
    // tests take a non-empty list as the sign that the export has ended.
    std::vector<wxString> messages;

protected:
    int Enter(wxDialog* dialog) override
    {
        // A second Enter for the dialog already being answered schedules nothing, so each showing
        // gets one answer; Exit clears the mark.
        if (dialog == answering_)
            return wxID_NONE;
        answering_ = dialog;
        if (auto* report = dynamic_cast<ReportDialog*>(dialog)) {
            // CallAfter runs the answer from inside the dialog's modal loop, after Enter has
            // returned and the dialog is showing.
            report->CallAfter([this, report] {
                if (choose)
                    choose(*report);
                report->EndModal(wxID_OK);
            });
        } else if (auto* chooser = dynamic_cast<wxFileDialog*>(dialog)) {
            const wxString file = wxString::FromUTF8(path);
            chooser->CallAfter([chooser, file] {
                chooser->SetPath(file);
                // Waits up to five seconds for the chooser to report the new path before closing
                // it, so the path read once it closes is the test's file.
                testsupport::WaitFor([&] { return chooser->GetPath() == file; }, std::chrono::seconds(5));
                chooser->EndModal(wxID_OK);
            });
        } else {
            messages.push_back(dialog->GetTitle());
            dialog->CallAfter([dialog] { dialog->EndModal(wxID_OK); });
        }
        // wxID_NONE lets every dialog show normally; the deferred calls do the answering.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { answering_ = nullptr; }

private:
    wxDialog* answering_ = nullptr;
};

class ReportExportGui : public MainWindowFixture {
protected:
    // Two hosts in groups "core" and "edge"; the first name holds quotes and angle brackets, which
    // the report has to quote or escape.
    void SeedResults()
    {
        ASSERT_EQ(targets->addTarget(target("db \"primary\" <b>", {service("Ping", Protocol::ICMP, 0)}, "core")),
                  TargetStore::Change::Made);
        ASSERT_EQ(targets->addTarget(target("edge.example", {service("Ping", Protocol::ICMP, 0)}, "edge")),
                  TargetStore::Change::Made);
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        std::vector<ScanResult> results;
        for (int i = 0; i < 120; ++i)
            for (const char* host : {"db \"primary\" <b>", "edge.example"}) {
                // Four of every forty minutes time out with latency -1 (i = 0..3, 40..43, 80..83),
                // giving 12 timeouts and 108 successes per host.
                ScanResult r = result(host, "Ping", i % 40 < 4 ? ProbeStatus::Timeout : ProbeStatus::Available,
                                      i % 40 < 4 ? -1 : 2);
                r.protocol = Protocol::ICMP;
                // One result a minute from two hours ago up to now - 60 (i = 119), so all fall
                // inside the last 24 hours.
                r.scanned_at = now - 7200 + i * 60;
                results.push_back(r);
            }
        database->saveScanResults(results);
    }
};

TEST_F(ReportExportGui, WritesTheChosenReportOffTheGuiThread)
{
    SeedResults();
    MainWindow& window = open();
    // With the scheduler stopped, no new scans add rows while the report is built.
    window.scheduler()->stop();
    ExportAnswers answers;
    answers.path = dir / "report.csv";
    answers.choose = [](ReportDialog& d) {
        d.rangeButton(ReportDialog::Range::Last24Hours)->SetValue(true);
        d.csvButton()->SetValue(true);
        d.oneGroup()->SetValue(true);
        d.groupChoice()->SetSelection(0);  // "core", the first group
    };
    command(cmd::ExportReport);
    // A finished run together with a shown message box means the export is over; the hook has
    // already closed that box with OK.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window.reportRunning() && !answers.messages.empty(); },
                                     std::chrono::seconds(20)));
    std::ifstream in(answers.path, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // CSV doubles each embedded quote and wraps the field in quotes, while the angle brackets stay
    // as they are.
    EXPECT_NE(csv.find("\"db \"\"primary\"\" <b>\",core,Ping,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("edge.example"), std::string::npos) << "only the chosen group";
    EXPECT_EQ(window.lastReportMessage(), textformat::formatText("report.saved", wxString::FromUTF8(answers.path)));
}

TEST_F(ReportExportGui, SaysWhyAFileCannotBeWritten)
{
    // The test is skipped, with the reason, where a read-only mount cannot be made.
    const std::string why = testsupport::ReadOnlyMount::unavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    SeedResults();
    std::filesystem::create_directories(dir / "ro");
    testsupport::ReadOnlyMount mount(dir / "ro");
    MainWindow& window = open();
    window.scheduler()->stop();
    ExportAnswers answers;
    // No choose callback here, so the report dialog is accepted with its defaults, which write
    // HTML and match the .html name.
    answers.path = mount.file("report.html");
    command(cmd::ExportReport);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window.reportRunning() && !answers.messages.empty(); },
                                     std::chrono::seconds(20)));
    // The last box is the error box, and the window's status text names the file that could not be
    // created.
    EXPECT_EQ(answers.messages.back(), tr("dialog.error"));
    EXPECT_EQ(window.lastReportMessage(),
              textformat::formatText("report.cannot_create", wxString::FromUTF8(answers.path)));
    // A failed export leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(answers.path));
}

TEST(ReportDialogGui, RangesAndTheirProblems)
{
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
    Translations::instance().setLanguage("en");
    // A fixed clock keeps the computed ranges reproducible.
    const std::int64_t now = 1'765'600'000;
    const wxDateTime first(1, wxDateTime::Dec, 2025), last(3, wxDateTime::Dec, 2025);
    // The preset ranges end at now and reach back a whole number of days, 86400 seconds each.
    EXPECT_EQ(ReportDialog::rangeOf(ReportDialog::Range::Last24Hours, now, first, last),
              std::make_pair(now - 86400, now));
    EXPECT_EQ(ReportDialog::rangeOf(ReportDialog::Range::Last30Days, now, first, last),
              std::make_pair(now - 30 * 86400, now));
    // Whole days, the last one included.
    const auto [from, to] = ReportDialog::rangeOf(ReportDialog::Range::Dates, now, first, last);
    EXPECT_EQ(wxDateTime(static_cast<time_t>(from)), first);
    // The end is the start of the day after the last one chosen, so 1 to 3 December covers three
    // full days.
    EXPECT_EQ(wxDateTime(static_cast<time_t>(to)), wxDateTime(4, wxDateTime::Dec, 2025));

    // The dialog is built without a parent and never shown; the group list puts the ungrouped
    // entry, under its translated label, before the named groups.
    ReportDialog dialog(nullptr, {"", "core"});
    EXPECT_EQ(dialog.groupChoice()->GetCount(), 2u);
    EXPECT_EQ(dialog.groupChoice()->GetString(0), tr("target.group_ungrouped"));
    dialog.rangeButton(ReportDialog::Range::Dates)->SetValue(true);
    dialog.firstDay()->SetValue(last);
    // A first day later than the last day is reported as a problem, and putting them back in order
    // clears it.
    dialog.lastDay()->SetValue(first);
    EXPECT_EQ(dialog.problem(), tr("report.bad_range"));
    dialog.lastDay()->SetValue(last);
    EXPECT_TRUE(dialog.problem().empty());
    dialog.oneGroup()->SetValue(true);
    dialog.groupChoice()->SetSelection(0);
    const ReportRequest request = dialog.request(now);
    // Choosing the ungrouped entry gives an engaged empty string, not an empty optional.
    ASSERT_TRUE(request.group.has_value());
    EXPECT_EQ(*request.group, "");
    // With no format button touched, the default is HTML.
    EXPECT_EQ(dialog.format(), ReportFormat::Html);
}

}  // namespace
