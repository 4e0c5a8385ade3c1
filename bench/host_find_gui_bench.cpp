// The target list's work while someone looks for hosts, at 5,000 hosts of 10
// services each: one keystroke in the search field, switching "problems only"
// on and off, a click on a sortable column title, a rebuild of the list, and
// a batch of results with a state filter on. Each includes the repaint of the
// list. The goal is one frame, 16 ms; every benchmark reports it beside its time.
// Needs a display: xvfb-run -a -s "-screen 0 1280x720x24" host_find_gui_bench
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <stdlib.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/natural_order.h"
#include "engine/sensor.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "ui/main_window.h"
#include "ui/target_grouping.h"

namespace {

constexpr int kTargets = 5000;
constexpr int kServices = 10;
constexpr double kFrameMs = 16.0;

// Names that sort differently as text and naturally: rack2 before rack10.
std::string hostName(int i)
{
    return "host" + std::to_string(i) + ".rack" + std::to_string(i % 40) + ".example";
}

// Holds every probe until released: the scheduler runs (the window is not
// paused), and only the results the benchmark feeds arrive.
class HeldSensor : public Sensor {
public:
    SensorResult probeIcmp(const std::string&, int) override { return hold(); }
    SensorResult probeTcp(const std::string&, std::uint16_t, int) override { return hold(); }
    SensorResult probeUdp(const std::string&, std::uint16_t, int) override { return hold(); }
    SensorResult probeHttp(const std::string&, std::uint16_t, std::int32_t, int) override { return hold(); }
    SensorResult probeHttps(const std::string&, std::uint16_t, std::int32_t, int) override { return hold(); }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    SensorResult hold()
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return released_; });
        return {};
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

std::vector<Target> makeTargets()
{
    std::vector<Target> targets;
    for (int t = 0; t < kTargets; ++t) {
        Target target;
        target.hostname = hostName(t);
        target.ipAddress = "10." + std::to_string(t / 65536) + "." + std::to_string(t / 256 % 256) + "." +
                           std::to_string(t % 256);
        target.group = "rack" + std::to_string(t % 40);
        for (int s = 0; s < kServices; ++s)
            target.services.emplace_back("Svc " + std::to_string(s), Protocol::TCP,
                                         static_cast<std::uint16_t>(1000 + s));
        targets.push_back(std::move(target));
    }
    return targets;
}

// Every service answered; one host in fifty has a service down, one in a
// hundred a slow one.
std::vector<ScanResult> makeResults()
{
    std::vector<ScanResult> results;
    const std::int64_t now = std::time(nullptr);
    for (int t = 0; t < kTargets; ++t)
        for (int s = 0; s < kServices; ++s) {
            ScanResult r;
            r.hostname = hostName(t);
            r.svc_name = "Svc " + std::to_string(s);
            r.status = t % 50 == 0 && s == 3 ? ProbeStatus::Timeout : ProbeStatus::Available;
            r.latency_ms = r.status == ProbeStatus::Available ? 5 + (t + s) % 40 : -1;
            r.slow = t % 100 == 7 && s == 5;
            r.scanned_at = now;
            results.push_back(std::move(r));
        }
    return results;
}

// One window over 5,000 hosts with a result for every service.
struct OpenWindow {
    OpenWindow()
    {
        const std::string dir = std::string(TV_BIN_DIR) + "/../bench/host-find-bench";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir + "/bench.conf"));
        settings->setOsNotifications(false);
        settings->setUptimeMode(0);
        database = std::make_shared<DatabaseManager>();
        database->open(dir + "/bench.db");
        database->initSchema();
        database->seedDefaultServices();
        targets = std::make_shared<TargetStore>(database);
        targets->addTargets(makeTargets());
        themes = std::make_shared<ThemeManager>();
        window = new MainWindow("bench", wxDefaultPosition, wxSize(1280, 720), themes, settings, database,
                                targets, sensor);
        window->Show(true);
        window->applyResults(makeResults());
        window->list()->Update();
    }
    ~OpenWindow()
    {
        sensor->release();
        window->Destroy();
        wxTheApp->ProcessIdle();
        database->close();
    }
    void paint() { window->list()->Update(); }

    std::shared_ptr<HeldSensor> sensor = std::make_shared<HeldSensor>();
    std::shared_ptr<AppConfig> settings;
    std::shared_ptr<DatabaseManager> database;
    std::shared_ptr<TargetStore> targets;
    std::shared_ptr<ThemeManager> themes;
    MainWindow* window = nullptr;
};

// One window for every benchmark: building it takes longer than they run.
std::unique_ptr<OpenWindow>& sharedSlot()
{
    static std::unique_ptr<OpenWindow> open;
    return open;
}

OpenWindow& sharedWindow()
{
    if (!sharedSlot())
        sharedSlot() = std::make_unique<OpenWindow>();
    return *sharedSlot();
}

void report(benchmark::State& state, const OpenWindow& open)
{
    state.counters["goal_ms"] = kFrameMs;
    state.counters["rows"] = open.window->listSource().GetRowCount();
}

// Typing "host12" letter by letter into an empty field and deleting it
// again: each step is one keystroke with the list following it.
void BM_SearchKeystroke(benchmark::State& state)
{
    OpenWindow& open = sharedWindow();
    const wxString word = "host12";
    std::vector<wxString> steps;
    for (std::size_t n = 1; n <= word.length(); ++n)
        steps.push_back(word.Left(n));
    for (std::size_t n = word.length(); n-- > 0;)
        steps.push_back(word.Left(n));
    std::size_t i = 0;
    for (auto _ : state) {
        open.window->setSearchText(steps[i]);
        open.paint();
        i = (i + 1) % steps.size();
    }
    open.window->setSearchText(wxString());
    report(state, open);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The worst keystroke: from one letter that every host matches to none.
void BM_SearchKeystrokeAllRows(benchmark::State& state)
{
    OpenWindow& open = sharedWindow();
    bool all = false;
    for (auto _ : state) {
        open.window->setSearchText(all ? "h" : "hx");
        open.paint();
        all = !all;
    }
    open.window->setSearchText(wxString());
    report(state, open);
}
BENCHMARK(BM_SearchKeystrokeAllRows)->Unit(benchmark::kMillisecond);

void BM_ProblemsOnlyToggle(benchmark::State& state)
{
    OpenWindow& open = sharedWindow();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        open.window->setProblemsOnly(on);
        open.paint();
    }
    open.window->setProblemsOnly(false);
    report(state, open);
}
BENCHMARK(BM_ProblemsOnlyToggle)->Unit(benchmark::kMillisecond);

// A click on the host name title: the data source sorts, the window lays the
// rows out again by group in natural order.
void BM_SortByHostName(benchmark::State& state)
{
    OpenWindow& open = sharedWindow();
    int order = 1;
    for (auto _ : state) {
        order = order == 1 ? 2 : 1;
        open.window->listSource().SetSort(0, order);
        open.window->onListSorted();
        open.paint();
    }
    open.window->listSource().SetSort(0, 0);
    open.window->onListSorted();
    report(state, open);
}
BENCHMARK(BM_SortByHostName)->Unit(benchmark::kMillisecond);

// What every add, edit or delete of a host runs (without reading the database).
void BM_RebuildList(benchmark::State& state)
{
    OpenWindow& open = sharedWindow();
    for (auto _ : state) {
        open.window->resetList(false);
        open.paint();
    }
    report(state, open);
}
BENCHMARK(BM_RebuildList)->Unit(benchmark::kMillisecond);

// A batch of 1,000 results with "problems only" on, in which hosts go down
// and come back: the filter follows every state change.
void BM_ResultsWithProblemsOnly(benchmark::State& state)
{
    OpenWindow& open = sharedWindow();
    open.window->setProblemsOnly(true);
    std::vector<ScanResult> batches[2];
    for (int b = 0; b < 2; ++b)
        for (int t = 0; t < 1000; ++t) {
            ScanResult r;
            r.hostname = hostName(t * 5);
            r.svc_name = "Svc 1";
            r.status = (t + b) % 10 == 0 ? ProbeStatus::Timeout : ProbeStatus::Available;
            r.latency_ms = r.status == ProbeStatus::Available ? 10 : -1;
            r.scanned_at = std::time(nullptr);
            batches[b].push_back(r);
        }
    int which = 0;
    for (auto _ : state) {
        open.window->applyResults(batches[which]);
        open.paint();
        which = 1 - which;
    }
    open.window->setProblemsOnly(false);
    report(state, open);
}
BENCHMARK(BM_ResultsWithProblemsOnly)->Unit(benchmark::kMillisecond);

// The natural order alone: 5,000 hosts sorted by name.
void BM_NaturalSortOfHosts(benchmark::State& state)
{
    const std::vector<Target> targets = makeTargets();
    for (auto _ : state) {
        std::vector<std::size_t> members(targets.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            members[i] = members.size() - 1 - i;
        sortMembers(members, targets, 0, 1);
        benchmark::DoNotOptimize(members.data());
    }
    state.counters["goal_ms"] = kFrameMs;
}
BENCHMARK(BM_NaturalSortOfHosts)->Unit(benchmark::kMillisecond);

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    ::setenv("GDK_GL", "disable", 0);
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the GUI toolkit (no display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedSlot().reset();  // its probes released before the toolkit goes
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
