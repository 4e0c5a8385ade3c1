/*
 * Shows a log file as it grows. A reader thread polls a LogTail, pausing up to 200 ms between
 * polls, and queues new lines and the file's state under mutex_. A 100 ms UI timer then moves the
 * queue into the text control, trims it to kMaxShownLines and reports the file's state below it.
 * Clear empties both the control and the file and bumps clearGeneration_, so a poll that started
 * before the clear is thrown away. The destructor stops and joins the reader before any member
 * goes.
 */
#include "ui/log_window.h"

#include <wx/activityindicator.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/text_format.h"
#include "core/translations.h"

namespace {
// The reader waits this long between polls unless stop or a restart wakes it sooner.
constexpr auto kPollPause = std::chrono::milliseconds(200);
constexpr int kDisplayTickMs = 100;
} // namespace

LogWindow::LogWindow(wxWindow* parent, const std::string& logPath, std::shared_ptr<ThemeManager> themeManager)
    : wxFrame(parent, wxID_ANY, tr("log.title"), wxDefaultPosition, wxSize(800, 600)),
      timer_(this), path_(logPath), truncatedMark_(Translations::instance().lookup("log.truncated")),
      themeManager_(std::move(themeManager))
{
    // Rescales the base constructor's 800x600 for the display's DPI.
    SetSize(FromDIP(wxSize(800, 600)));
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    auto* content = new wxBeveledPanel(this);
    text_ = new wxTextCtrl(content, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL | wxVSCROLL);
    text_->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    indicator_ = new wxActivityIndicator(content, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(32, 32)));
    // Spins until the reader's first poll has finished; onTimer then hides it.
    indicator_->Start();
    fileStatus_ = new wxStaticText(content, wxID_ANY, wxEmptyString);
    fileStatus_->Hide();

    auto* buttons = new wxBeveledPanel(content);
    const Theme& theme = themeManager_->current();
    clear_ = new wxGradientButton(buttons, kClearId, tr("log.btn_clear"), theme);
    close_ = new wxGradientButton(buttons, kCloseId, tr("log.btn_close"), theme);
    // Stays disabled until text has been shown after loading.
    clear_->Disable();
    close_->SetEscape();

    clear_->Bind(wxEVT_BUTTON, &LogWindow::onClear, this);
    close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    Bind(wxEVT_TIMER, &LogWindow::onTimer, this, timer_.GetId());
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip lets the frame lay out first. CallAfter then runs the centring and wrapping once
        // text_ has its new size.
        event.Skip();
        CallAfter([this] {
            centreIndicator();
            if (!shownMessage_.empty())
                wrapFileStatus();
        });
    });
    timer_.Start(kDisplayTickMs);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(clear_, 0, wxALL, FromDIP(4));
    row->Add(close_, 0, wxALL, FromDIP(4));
    auto* buttonSizer = new wxBoxSizer(wxVERTICAL);
    buttonSizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    buttons->SetSizer(buttonSizer);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text_, 1, wxEXPAND | wxALL, FromDIP(8));
    column->Add(fileStatus_, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    column->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    content->SetSizer(column);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(content, 1, wxEXPAND | wxALL, 1);
    SetSizer(frameSizer);
    Layout();

    reader_ = std::thread(&LogWindow::readerLoop, this);
    CallAfter(&LogWindow::centreIndicator);
}

LogWindow::~LogWindow()
{
    // The timer stops first so no tick runs during teardown. stop_ is set under the lock so the
    // wait predicate sees it, the notify cuts the pause short, and the join finishes before the
    // members the thread uses are destroyed.
    timer_.Stop();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

void LogWindow::readerLoop()
{
    // The LogTail lives only on this thread. The mutex is held everywhere except around poll, so
    // reading the file never blocks onTimer.
    LogTail tail(path_);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (restartRequested_) {
            restartRequested_ = false;
            tail.restart();
        }
        // If onClear runs while poll is working, the generation changes and that poll's lines,
        // which came from before the clear, are dropped.
        const unsigned generation = clearGeneration_;
        lock.unlock();
        LogTail::Update update = tail.poll();
        lock.lock();

        if (generation == clearGeneration_) {
            if (update.skipped) {
                pending_.push_back(truncatedMark_);
                ++skips_;
            }
            for (auto& line : update.lines)
                pending_.push_back(std::move(line));
            // While the window cannot keep up, only the newest lines are worth
            // keeping; the mark says that some went.
            if (pending_.size() > kMaxShownLines) {
                // This keeps the newest kMaxShownLines entries and overwrites the oldest kept one
                // with the mark, so the queue never grows beyond that count.
                pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(kMaxShownLines));
                pending_.front() = truncatedMark_;
            }
        }
        // The file state is taken even from a discarded poll, and loading_ ends after the first
        // poll, whatever it found.
        fileState_ = tail.state();
        fileDetail_ = tail.detail();
        loading_ = false;
        // The predicate ends the wait at once for a stop or a restart and ignores spurious
        // wakeups.
        wake_.wait_for(lock, kPollPause, [this] { return stop_ || restartRequested_; });
    }
}

void LogWindow::onTimer(wxTimerEvent&)
{
    std::vector<std::string> lines;
    LogTail::FileState state;
    std::string detail;
    {
        std::lock_guard lock(mutex_);
        // Swapping takes the whole queue in one short lock and leaves pending_ empty for the
        // reader.
        lines.swap(pending_);
        state = fileState_;
        detail = fileDetail_;
    }
    const bool loading = loading_;
    if (!lines.empty()) {
        std::string joined;
        joined.reserve(80 * lines.size());
        for (const auto& line : lines) {
            joined += line;
            joined += '\n';
        }
        // Freeze and Thaw make the append and the trim redraw only once.
        text_->Freeze();
        text_->AppendText(Translations::fromUtf8Lossy(joined));
        trimShownLines();
        text_->Thaw();
        if (!loading)
            clear_->Enable();
    }
    // On the first tick after loading, the indicator goes away, and Clear is enabled only if the
    // log showed some text.
    if (!loading && indicator_->IsShown()) {
        indicator_->Stop();
        indicator_->Hide();
        if (!text_->IsEmpty())
            clear_->Enable();
    }
    if (!loading)
        showFileState(state, detail);
}

void LogWindow::trimShownLines()
{
    // The control ends with an empty line after the last line end.
    const int lines = text_->GetNumberOfLines() - 1;
    const int excess = lines - static_cast<int>(kMaxShownLines);
    if (excess > 0)
        text_->Remove(0, text_->XYToPosition(0, excess));
}

void LogWindow::onClear(wxCommandEvent&)
{
    text_->Clear();
    // Truncation happens on the UI thread. Only when it succeeds does the reader call
    // tail.restart() on its next pass; pending_ is cleared and the generation bumped either way.
    const bool emptied = truncateLogFile(path_);
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        ++clearGeneration_;
        restartRequested_ = emptied;
    }
    wake_.notify_all();
    clear_->Disable();
    close_->SetEscape();
}

void LogWindow::centreIndicator()
{
    if (!indicator_ || !indicator_->IsShown() || !text_)
        return;
    const wxRect r = text_->GetRect();
    const wxSize s = indicator_->GetSize();
    // The indicator is centred over the text control's rectangle, and Raise keeps it drawn above
    // that sibling.
    indicator_->Move(r.x + (r.width - s.x) / 2, r.y + (r.height - s.y) / 2);
    indicator_->Raise();
}

void LogWindow::showFileState(LogTail::FileState state, const std::string& detail)
{
    // Returning early when nothing has changed stops the 100 ms ticks from setting the label again
    // and again. Following gives an empty message, which hides the status line.
    if (state == shownState_ && detail == shownDetail_)
        return;
    shownState_ = state;
    shownDetail_ = detail;
    const wxString path = wxString::FromUTF8(path_);
    wxString message;
    switch (state) {
    case LogTail::FileState::Following: break;
    case LogTail::FileState::Absent: message = textformat::formatText("log.file_missing", path); break;
    case LogTail::FileState::Link: message = textformat::formatText("log.file_link", path); break;
    case LogTail::FileState::Foreign: message = textformat::formatText("log.file_foreign", path); break;
    case LogTail::FileState::Unreadable:
        message = textformat::formatText("log.file_unreadable", path, wxString::FromUTF8(detail));
        break;
    }
    shownMessage_ = message;
    wrapFileStatus();
}

void LogWindow::wrapFileStatus()
{
    // A long path must not push the message out of sight: wrap it to the
    // width of the text above.
    fileStatus_->SetLabel(shownMessage_);
    if (!shownMessage_.empty())
        fileStatus_->Wrap(std::max(text_->GetSize().x, FromDIP(200)));
    fileStatus_->Show(!shownMessage_.empty());
    fileStatus_->GetParent()->Layout();
}
