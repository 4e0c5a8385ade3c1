// Statistics window figures: the time from creating the window until its
// figures are painted, and from picking another time range until the new
// ones are, in a database of about 5.5 million history rows:
//  - the 200 hosts of the storage benchmarks (3 services, a pass every 311 s
//    for 30 days: 5,000,400 rows, about 8,300 per service);
//  - "stats-1min": 3 services with a result every minute for 30 days
//    (43,200 rows per service, 129,600 for the host);
//  - "stats-20s": 3 services with a result every 20 s for 30 days
//    (129,600 rows per service).
// "warm": the program's long-lived connection, the file in the OS cache.
// "cold": the file dropped from the OS cache and a new connection before each
// measurement, as for the first window after start-up.
// Also shown: the longest stretch the GUI thread was busy in one go while the
// window opened, which is what the user would feel as a freeze.
//
// The file is built once under /tmp (a few minutes) and rebuilt when its
// newest results are more than 12 hours old, so that every range has data.
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24" host_statistics_gui_bench [repeats]
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/storage_bench_data.h"
#include "controls/latency_chart.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "ui/host_statistics_window.h"

namespace {

using namespace storage_bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kPath = "/tmp/tv_stats_window_bench.db";
constexpr std::int64_t kDays = 30;
constexpr std::int64_t kBackgroundPeriod = 311;
constexpr std::int64_t kBackgroundPasses = kDays * 86400 / kBackgroundPeriod;
constexpr std::int64_t kMaxAgeOfNewest = 12 * 3600;

struct BigHost {
    std::string name;
    std::int64_t period;
    std::int64_t perService() const { return kDays * 86400 / period; }
};
const std::vector<BigHost> kBigHosts = {{"stats-1min.lab.example", 60}, {"stats-20s.lab.example", 20}};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::int64_t unixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Result i of one service of a big host: mostly available, some timeouts.
ScanResult bigHostResult(const BigHost& host, std::int64_t n, std::int64_t end)
{
    const std::int64_t perService = host.perService();
    const int svcIndex = static_cast<int>(n / perService);
    const std::int64_t i = n % perService;
    const Service svc = service(svcIndex);
    const std::uint64_t r = mix(static_cast<std::uint64_t>(n) * 7 + 3);
    ScanResult out;
    out.hostname = host.name;
    out.svc_name = svc.name;
    out.protocol = svc.protocol;
    out.port = svc.port;
    out.scanned_at = end - (perService - i) * host.period;
    const int roll = static_cast<int>(r % 1000);
    out.status = roll < 980 ? ProbeStatus::Available : roll < 995 ? ProbeStatus::Timeout : ProbeStatus::Error;
    out.latency_ms = out.status == ProbeStatus::Available ? 1 + static_cast<std::int64_t>(r % 120) : -1;
    return out;
}

Target bigTarget(const std::string& name)
{
    Target t;
    t.hostname = name;
    t.description = "bench target";
    for (int s = 0; s < kServicesPerTarget; ++s)
        t.services.push_back(service(s));
    return t;
}

void generate()
{
    const std::int64_t now = unixNow();
    const int version = userVersion(kPath);
    if (std::filesystem::exists(kPath) && version > 0 && now - std::int64_t(version) * 60 < kMaxAgeOfNewest) {
        DatabaseManager db;  // brings an older schema up to date, outside the measurements
        db.open(kPath);
        db.initSchema();
        return;
    }
    const auto began = Clock::now();
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(kPath + suffix);
    {
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
        db.seedDefaultServices();
        for (int t = 0; t < kTargets; ++t)
            db.saveTarget(target(t));
        for (const BigHost& host : kBigHosts)
            db.saveTarget(bigTarget(host.name));
    }
    const std::int64_t start = now - kBackgroundPasses * kBackgroundPeriod;
    bool ok = bulkInsertHistory(kPath, kBackgroundPasses * kPerPass,
                                [&](std::int64_t n) { return result(n, start, kBackgroundPeriod); });
    for (const BigHost& host : kBigHosts)
        ok = ok && bulkInsertHistory(kPath, host.perService() * kServicesPerTarget,
                                     [&](std::int64_t n) { return bigHostResult(host, n, now); });
    if (!ok) {
        std::fprintf(stderr, "cannot build %s\n", kPath.c_str());
        std::exit(1);
    }
    {
        DatabaseManager db;  // the summaries come from the program's own backfill
        db.open(kPath);
        db.initSchema();
    }
    markComplete(kPath, static_cast<int>(now / 60));
    std::fprintf(stderr, "built %s in %.0f s, %.0f MB\n", kPath.c_str(), msSince(began) / 1000,
                 static_cast<double>(std::filesystem::file_size(kPath)) / 1e6);
}

// Runs the event loop until cond() holds; returns the longest single stretch
// the GUI thread spent on one event (or idle round), in ms.
double pumpUntil(const std::function<bool()>& cond, std::chrono::seconds timeout = 60s)
{
    double longest = 0;
    const auto deadline = Clock::now() + timeout;
    while (!cond() && Clock::now() < deadline) {
        auto t = Clock::now();
        wxTheApp->ProcessPendingEvents();
        longest = std::max(longest, msSince(t));
        if (auto* loop = wxEventLoopBase::GetActive()) {
            while (loop->Pending()) {
                t = Clock::now();
                loop->Dispatch();
                longest = std::max(longest, msSince(t));
            }
        }
        t = Clock::now();
        wxYield();
        wxTheApp->ProcessIdle();
        longest = std::max(longest, msSince(t));
        std::this_thread::sleep_for(200us);
    }
    return longest;
}

// Counts the paints of a chart that happen after the window has shown
// figures a given number of times.
struct PaintWatch {
    HostStatisticsWindow* window = nullptr;
    unsigned wantShown = 1;
    bool painted = false;
    Clock::time_point at;

    void attach(HostStatisticsWindow* w)
    {
        window = w;
        for (const auto& section : w->GetSections())
            section.chart->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
                if (!painted && window->GetShownCount() >= wantShown) {
                    painted = true;
                    at = Clock::now();
                }
                event.Skip();
            });
    }
    void expect(unsigned shown)
    {
        wantShown = shown;
        painted = false;
    }
};

struct Sample {
    double total = 0;    // until painted
    double longest = 0;  // longest GUI-thread stretch meanwhile
    double start = 0;    // the constructor or the range handler, on the GUI thread
};

struct Stats {
    std::vector<Sample> samples;
    void print(const char* what) const
    {
        std::vector<double> totals, longest, starts;
        for (const auto& s : samples) {
            totals.push_back(s.total);
            longest.push_back(s.longest);
            starts.push_back(s.start);
        }
        std::sort(totals.begin(), totals.end());
        std::sort(longest.begin(), longest.end());
        std::sort(starts.begin(), starts.end());
        std::printf("  %-22s median %6.1f ms (min %6.1f, max %6.1f)  GUI thread: longest busy %5.1f ms, "
                    "constructor/handler median %5.1f ms\n",
                    what, totals[totals.size() / 2], totals.front(), totals.back(), longest.back(),
                    starts[starts.size() / 2]);
    }
};

Sample openOnce(const Target& target, const std::shared_ptr<DatabaseManager>& db,
                const std::shared_ptr<ThemeManager>& themes)
{
    const auto start = Clock::now();
    auto* w = new HostStatisticsWindow(nullptr, target, db, themes);
    const double constructor = msSince(start);
    PaintWatch watch;
    watch.attach(w);
    w->Show();
    const double longest = pumpUntil([&] { return watch.painted; });
    Sample s{std::chrono::duration<double, std::milli>(watch.at - start).count(), std::max(constructor, longest),
             constructor};
    w->Destroy();
    pumpUntil([] { return true; });
    return s;
}

Sample switchOnce(HostStatisticsWindow* w, PaintWatch& watch, int range)
{
    watch.expect(w->GetShownCount() + 1);
    const auto start = Clock::now();
    w->GetRangeChoice()->SetSelection(range);
    wxCommandEvent event(wxEVT_CHOICE, w->GetRangeChoice()->GetId());
    event.SetInt(range);
    event.SetEventObject(w->GetRangeChoice());
    w->GetRangeChoice()->ProcessWindowEvent(event);
    const double handler = msSince(start);
    const double longest = pumpUntil([&] { return watch.painted; });
    return {std::chrono::duration<double, std::milli>(watch.at - start).count(), std::max(handler, longest), handler};
}

const char* const kRangeNames[] = {"1 hour", "24 hours", "7 days", "all time"};

void measureHost(const std::string& host, const std::string& rows, int repeats,
                 const std::shared_ptr<ThemeManager>& themes)
{
    std::printf("%s (%s)\n", host.c_str(), rows.c_str());
    const Target target = bigTarget(host);

    // Warm: one long-lived connection, the file in the OS cache.
    readWholeFile(kPath);
    auto warm = std::make_shared<DatabaseManager>();
    warm->open(kPath);
    openOnce(target, warm, themes);  // first use of the connection and the toolkit
    Stats open;
    for (int i = 0; i < repeats; ++i)
        open.samples.push_back(openOnce(target, warm, themes));
    open.print("open, warm");
    {
        auto* w = new HostStatisticsWindow(nullptr, target, warm, themes);
        PaintWatch watch;
        watch.attach(w);
        w->Show();
        pumpUntil([&] { return watch.painted; });
        for (int range : {0, 1, 2, 3}) {
            Stats sw;
            for (int i = 0; i < repeats; ++i) {
                switchOnce(w, watch, (range + 1) % 4);  // from another range each time
                sw.samples.push_back(switchOnce(w, watch, range));
            }
            sw.print((std::string("range ") + kRangeNames[range] + ", warm").c_str());
        }
        w->Destroy();
        pumpUntil([] { return true; });
    }
    warm.reset();

    // Cold: the file out of the OS cache and a new connection each time.
    Stats coldOpen;
    for (int i = 0; i < repeats; ++i) {
        dropFileFromCache(kPath);
        auto cold = std::make_shared<DatabaseManager>();
        cold->open(kPath);
        coldOpen.samples.push_back(openOnce(target, cold, themes));
    }
    coldOpen.print("open, cold");
    for (int range : {0, 2, 3}) {
        Stats sw;
        for (int i = 0; i < repeats; ++i) {
            auto cold = std::make_shared<DatabaseManager>();
            cold->open(kPath);
            auto* w = new HostStatisticsWindow(nullptr, target, cold, themes);
            PaintWatch watch;
            watch.attach(w);
            w->Show();
            pumpUntil([&] { return watch.painted; });
            dropFileFromCache(kPath);
            cold->close();
            cold->open(kPath);
            sw.samples.push_back(switchOnce(w, watch, range));
            w->Destroy();
            pumpUntil([] { return true; });
        }
        sw.print((std::string("range ") + kRangeNames[range] + ", cold").c_str());
    }
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    generate();
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the GUI toolkit (no display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    Translations::instance().loadDirectory(std::string(TV_BIN_DIR) + "/lang");
    auto themes = std::make_shared<ThemeManager>();

    std::printf("statistics window, %d runs each; times until the figures are painted\n", repeats);
    for (const BigHost& host : kBigHosts)
        measureHost(host.name, std::to_string(host.perService()) + " rows per service, 30 days", repeats, themes);
    measureHost(hostName(7), std::to_string(kBackgroundPasses) + " rows per service, 30 days", repeats, themes);

    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
