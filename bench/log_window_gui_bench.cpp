// Log window figures:
//  1. follow rate: another thread appends lines of 67 bytes at a fixed rate
//     for two seconds; how long after the last line the window shows it, and
//     whether lines had to be skipped. The window keeps up while the lag stays near one reader
//     pause plus one display tick (about 300 ms) and nothing is skipped;
//  2. memory: the window's resident memory on a 100 MB log file, and the time
//     until its first view is shown.
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24" log_window_gui_bench [rates...]
#include <wx/activityindicator.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/theme_manager.h"
#include "core/file_logger.h"
#include "core/translations.h"
#include "ui/log_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void pumpFor(std::chrono::milliseconds d)
{
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
        wxTheApp->ProcessPendingEvents();
        if (auto* loop = wxEventLoopBase::GetActive())
            while (loop->Pending())
                loop->Dispatch();
        wxYield();
        std::this_thread::sleep_for(2ms);
    }
}

// Pumps until cond() or the timeout; returns the time it took, or -1.
double pumpUntil(const std::function<bool()>& cond, std::chrono::seconds timeout)
{
    const auto start = Clock::now();
    while (!cond()) {
        if (Clock::now() - start > timeout)
            return -1;
        pumpFor(5ms);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string tempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-logbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::exit(1);
    return pattern;
}

bool lastLineIs(LogWindow* w, const std::string& line)
{
    wxTextCtrl* text = w->GetText();
    const int n = text->GetNumberOfLines();
    return n >= 2 && text->GetLineText(n - 2) == line;
}

void followRate(const std::string& dir, const std::shared_ptr<ThemeManager>& themes, int rate)
{
    const std::string path = dir + "/follow.log";
    std::filesystem::remove(path);
    auto sink = std::make_shared<FileLogger>(path);
    sink->write(LogLevel::Info, "start");
    auto* window = new LogWindow(nullptr, path, themes);
    window->Show();
    pumpUntil([&] { return !window->IsLoading(); }, 5s);
    pumpFor(300ms);

    const int total = rate * 2;
    const std::string last = "line " + std::to_string(total);
    std::atomic<bool> done{false};
    std::atomic<double> writeMs{0};
    // Lines go out in 10 ms slices, each slice in one append, so that the
    // writer is not what limits the rate.
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const auto start = Clock::now();
        const int perSlice = std::max(1, rate / 100);
        std::string slice;
        for (int i = 1; i <= total; ++i) {
            slice += "line " + std::to_string(i) + std::string(60, '.') + '\n';
            if (i % perSlice == 0 || i == total) {
                out << slice << std::flush;
                slice.clear();
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
            }
        }
        writeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 60s);
    writer.join();
    const double lag = pumpUntil([&] { return lastLineIs(window, last + std::string(60, '.')); }, 30s);
    const bool skipped = window->GetSkipCount() > 0;
    // On a busy machine the writer may not reach the asked rate: the rate it
    // did reach is the figure that counts.
    const double reached = total * 1000.0 / writeMs.load();
    std::printf("follow %7d lines/s asked, %7.0f reached (%5.1f MB/s): written in %6.0f ms, "
                "shown %6.0f ms after the last line%s\n",
                rate, reached, reached * 67e-6, writeMs.load(), lag, skipped ? ", lines skipped" : "");
    window->Destroy();
    pumpFor(100ms);
}

void bigFile(const std::string& dir, const std::shared_ptr<ThemeManager>& themes)
{
    const std::string path = dir + "/big.log";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string pad(70, 'x');
        for (int i = 0; i < 1000000; ++i)
            out << "[2025-03-14 09:26:53.041] [INFO] line " << i << ' ' << pad << '\n';
    }
    const auto size = std::filesystem::file_size(path);
    pumpFor(200ms);
    const long before = residentKiB();
    const auto start = Clock::now();
    auto* window = new LogWindow(nullptr, path, themes);
    window->Show();
    pumpUntil([&] { return !window->IsLoading() && !window->GetActivityIndicator()->IsShown(); }, 60s);
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    pumpFor(500ms);
    const long after = residentKiB();
    std::printf("%.0f MB log: first view after %.0f ms, resident memory %+ld KiB (%ld -> %ld KiB)\n",
                size / 1e6, openMs, after - before, before, after);
    window->Destroy();
    pumpFor(100ms);
    std::filesystem::remove(path);
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the GUI toolkit (no display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
    auto themes = std::make_shared<ThemeManager>();
    const std::string dir = tempDir();

    std::vector<int> rates = {1000, 10000, 50000, 100000};
    if (argc > 1) {
        rates.clear();
        for (int i = 1; i < argc; ++i)
            rates.push_back(std::atoi(argv[i]));
    }
    bigFile(dir, themes);
    for (int rate : rates)
        followRate(dir, themes, rate);

    std::filesystem::remove_all(dir);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
