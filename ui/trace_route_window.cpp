/*
 * Opens a resizable dialog that traces the route to one host on a detached thread and shows the
 * outcome once it is done. The thread and the dialog meet only in the Shared block: the thread
 * fills it under its mutex, and the dialog's 100 ms timer reads it under the same mutex until
 * finished is set. Copy and save stay disabled until then.
 */
#include "ui/trace_route_window.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "core/translations.h"
#include "engine/path_trace.h"
#include "engine/probe_checks.h"
#include "engine/trace_probe_pace.h"
#include "model/path_trace_text.h"

// Both the dialog and the tracing thread hold this through a shared_ptr, so whichever ends last
// frees it; result holds the outcome only once finished is true.
struct TraceRouteWindow::Shared {
    std::mutex mutex;
    bool finished = false;
    TraceResult result;
};

TraceRouteWindow::TraceRouteWindow(wxWindow* parent, const std::string& host)
    : wxDialog(parent, wxID_ANY, wxString::Format(tr("trace.title"), wxString::FromUTF8(host)), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      shared_(std::make_shared<Shared>()), poll_(this)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    text_ = new wxTextCtrl(this, wxID_ANY, tr("trace.running"), wxDefaultPosition, FromDIP(wxSize(640, 300)),
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    text_->SetFont(wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)));
    sizer->Add(text_, 1, wxEXPAND | wxALL, FromDIP(8));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    copy_ = new wxButton(this, wxID_ANY, tr("trace.copy"));
    save_ = new wxButton(this, wxID_ANY, tr("trace.save_json"));
    buttons->Add(copy_, 0, wxRIGHT, FromDIP(8));
    buttons->Add(save_, 0, wxRIGHT, FromDIP(8));
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CLOSE), 0);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    SetSizerAndFit(sizer);
    copy_->Disable();
    save_->Disable();
    copy_->Bind(wxEVT_BUTTON, &TraceRouteWindow::onCopy, this);
    save_->Bind(wxEVT_BUTTON, &TraceRouteWindow::onSave, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_CLOSE);
    // Both the close button and closing the window destroy the dialog at once, while the tracing
    // thread keeps running against its own copy of the shared block.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    Bind(wxEVT_TIMER, &TraceRouteWindow::onPoll, this);
    try {
        // Owns only the shared state: a window closed meanwhile waits for nothing.
        std::thread([shared = shared_, host] {
            TraceResult result = checks::runBlocking(checks::trace(BlockingProbeIo::instance(), host, AF_UNSPEC,
                                                                   TraceMethod::Auto, TraceLimits{},
                                                                   &TraceProbePace::shared()));
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->finished = true;
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(shared_->mutex);
        shared_->result.host = host;
        shared_->result.error = "no thread to spare";
        shared_->finished = true;
    }
    poll_.Start(100);
}

void TraceRouteWindow::onPoll(wxTimerEvent&)
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->finished)
        return;
    poll_.Stop();
    text_->SetValue(wxString::FromUTF8(traceText(shared_->result)));
    copy_->Enable();
    // A failed trace can still be copied as text but not saved as JSON.
    save_->Enable(shared_->result.error.empty());
}

void TraceRouteWindow::onCopy(wxCommandEvent&)
{
    wxClipboardLocker locker;
    if (!!locker)
        wxTheClipboard->SetData(new wxTextDataObject(text_->GetValue()));
}

void TraceRouteWindow::onSave(wxCommandEvent&)
{
    std::string json;
    {
        std::lock_guard lock(shared_->mutex);
        // The JSON is built under the lock, and the lock is released before the modal file dialog,
        // so it is not held while the user picks a file.
        json = traceJson(shared_->result, 2);
    }
    wxFileDialog dialog(this, tr("trace.save_json"), wxEmptyString, "trace.json", "JSON (*.json)|*.json",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    std::ofstream out(dialog.GetPath().utf8_string(), std::ios::binary | std::ios::trunc);
    out << json << '\n';
    // Flushing reports a failed open or write as a message box.
    if (!out.flush())
        wxMessageBox(tr("trace.save_failed"), GetTitle(), wxOK | wxICON_ERROR, this);
}
