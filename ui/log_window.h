#pragma once
// The log window: shows the end of the program's log file and follows it
// live. A reader thread of its own polls the file; the GUI thread moves what
// it found into the text control on a 100 ms timer.
#include <wx/frame.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log_tail.h"

class ThemeManager;
class wxActivityIndicator;
class wxGradientButton;
class wxStaticText;
class wxTextCtrl;

class LogWindow : public wxFrame {
public:
    static constexpr int kClearId = 3000;
    static constexpr int kCloseId = 3001;
    /// The text control keeps at most this many lines; older ones scroll out.
    static constexpr std::size_t kMaxShownLines = 10000;

    /// Builds the window and starts following logPath; the caller shows it.
    LogWindow(wxWindow* parent, const std::string& logPath, std::shared_ptr<ThemeManager> themeManager);
    ~LogWindow() override;

    wxTextCtrl* GetText() const { return text_; }
    wxGradientButton* GetClearButton() const { return clear_; }
    wxGradientButton* GetCloseButton() const { return close_; }
    wxActivityIndicator* GetActivityIndicator() const { return indicator_; }
    /// The line that says what is wrong with the file; hidden while all is well.
    wxStaticText* GetFileStatus() const { return fileStatus_; }
    bool IsLoading() const { return loading_; }
    /// How often lines had to be left out because more arrived than one read takes.
    unsigned GetSkipCount() const { return skips_; }

private:
    void readerLoop();
    void onTimer(wxTimerEvent& event);
    void onClear(wxCommandEvent& event);
    void centreIndicator();
    void trimShownLines();
    void showFileState(LogTail::FileState state, const std::string& detail);
    void wrapFileStatus();

    wxTextCtrl* text_ = nullptr;
    wxActivityIndicator* indicator_ = nullptr;
    wxStaticText* fileStatus_ = nullptr;
    wxGradientButton* clear_ = nullptr;
    wxGradientButton* close_ = nullptr;
    wxTimer timer_;

    const std::string path_;
    std::string truncatedMark_; // looked up once here: the reader must not touch the translations
    std::shared_ptr<ThemeManager> themeManager_;
    LogTail::FileState shownState_ = LogTail::FileState::Following;
    std::string shownDetail_;
    wxString shownMessage_;

    // Shared with the reader thread, under mutex_ (loading_ is atomic).
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool restartRequested_ = false;  // the file was emptied by us: read it from its start
    unsigned clearGeneration_ = 0;   // lines read before a clear are dropped
    std::vector<std::string> pending_;
    LogTail::FileState fileState_ = LogTail::FileState::Following;
    std::string fileDetail_;
    std::atomic<bool> loading_{true};
    std::atomic<unsigned> skips_{0};

    std::thread reader_;
};
