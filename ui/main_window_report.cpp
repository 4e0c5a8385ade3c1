// MainWindow: "Export Report", the figures of a range per host and service
// as a CSV table or an HTML page to hand on. The figures are gathered and
// the file written off the GUI thread; the page's texts are made on it.
#include "ui/main_window.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "controls/message_dialog_ex.h"
#include "core/app_config.h"
#include "core/atomic_write.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "ui/report_dialog.h"

namespace {

// Builds the suggested file name from the local date of now, formatted with "%Y-%m-%d", plus the
// format's extension. If localtime_r fails, the buffer keeps its initial text, giving
// "...-report-report.<ext>".
wxString defaultReportName(std::int64_t now, ReportFormat format)
{
    const auto when = static_cast<std::time_t>(now);
    std::tm local{};
    char day[16] = "report";
    if (localtime_r(&when, &local) != nullptr)
        std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return wxString::Format("tellurivane-report-%s.%s", day, reportwriter::extension(format));
}

// An empty result means the file was written. Any result without its own case falls to the generic
// write-failure text.
wxString writeProblem(AtomicWriteResult result, const wxString& path)
{
    switch (result) {
    case AtomicWriteResult::Written: return {};
    case AtomicWriteResult::CannotCreate: return textformat::formatText("report.cannot_create", path);
    case AtomicWriteResult::ForeignLink: return textformat::formatText("report.foreign_link", path);
    default: return textformat::formatText("report.write_failed", path);
    }
}

}  // namespace

void MainWindow::exportReport()
{
    // A report is built from stored history, so there is nothing to export without a database.
    if (!database_) {
        wxMessageBoxEx(tr("report.no_database"), tr("dialog.error"), wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    // The std::set keeps each group once, in sorted order, for the dialog's choices.
    std::set<std::string> groups;
    for (const Target& target : *targets_->targets())
        groups.insert(target.group);
    ReportDialog dialog(this, std::vector<std::string>(groups.begin(), groups.end()));
    if (dialog.ShowModal() != wxID_OK)
        return;
    // One timestamp feeds both the request's range and the default file name, so the two agree.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const ReportRequest request = dialog.request(now);
    const ReportFormat format = dialog.format();

    const wxString last = wxString::FromUTF8(settings_->lastFolder());
    // Falls back to the home folder when no folder was remembered or the remembered one no longer
    // exists.
    const wxString folder = !last.empty() && wxDirExists(last) ? last : wxGetHomeDir();
    wxFileDialog chooser(this, tr("report.save_title"), folder, defaultReportName(now, format),
                         tr(format == ReportFormat::Csv ? "report.csv_files" : "report.html_files"),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (chooser.ShowModal() != wxID_OK)
        return;
    // Remembers the folder of the chosen file, not the file itself.
    settings_->setLastFolder(wxFileName(chooser.GetPath()).GetPath().utf8_string());
    writeReport(request, format, chooser.GetPath());
}

// Runs two chained worker jobs. The first builds the Report from the database. Its handler renders
// the text on this thread. The second job writes the file atomically, and its handler ends the
// run. reportRunning_ stays true, and the status bar shows the working text, across both jobs
// until that last handler.
void MainWindow::writeReport(const ReportRequest& request, ReportFormat format, const wxString& path)
{
    reportRunning_ = true;
    SetStatusText(tr("report.working"), 0);
    // Gathering reads the whole range of every host: a worker's job. The
    // texts of the page come from the language in force, on this thread.
    reportRunner_.run(
        this,
        [database = database_, targets = targets_->targets(), request](std::stop_token stop) {
            // The stop token lets the runner cancel the build part way through a long range.
            return ReportBuilder::build(*database, *targets, request, stop);
        },
        [this, format, path](Report report) {
            // The text is rendered here, on the GUI thread, because the page's words come from the
            // current language.
            std::string text = reportwriter::write(report, format);
            reportRunner_.run(
                this,
                [text = std::move(text), file = path.utf8_string()](std::stop_token) {
                    return writeFileAtomically(file, text);
                },
                [this, path](AtomicWriteResult result) {
                    reportRunning_ = false;
                    // Puts back the status text that the working message replaced.
                    setStatus(0, stateText_);
                    const wxString problem = writeProblem(result, path);
                    // lastReportMessage_ keeps the text shown to the user, whether the save
                    // succeeded or failed.
                    lastReportMessage_ = problem.empty() ? textformat::formatText("report.saved", path) : problem;
                    wxMessageBoxEx(lastReportMessage_, tr(problem.empty() ? "dialog.information" : "dialog.error"),
                                   wxOK | (problem.empty() ? wxICON_INFORMATION : wxICON_ERROR) | wxCENTRE, this);
                });
        });
}
