// Main window speed with 1,000 targets of 10 services over a history of five
// million results in the last seven days: start-up to a painted window,
// applying a batch of 1,000 results with its repaint, rebuilding the list,
// and the uptime figures of all hosts over seven days (warm, and from a fresh
// connection). Reports the resident memory of the process with the window open.
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24" main_window_gui_bench
// The history is made once in bench/main-window-bench/ and reused while it is
// recent (making it takes a minute or two).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "engine/sensor.h"
#include "storage/database_manager.h"
#include "storage/uptime_tally.h"
#include "targets/target_store.h"
#include "ui/main_window.h"

namespace {

constexpr int kTargets = 1000;
constexpr int kServices = 10;
constexpr std::int64_t kWeek = 7 * 86400;
constexpr std::int64_t kHistoryRows = 5'000'000;
constexpr int kSeries = kTargets * kServices;

std::string hostName(int i)
{
    char name[40];
    std::snprintf(name, sizeof name, "host-%04d.bench.example", i);
    return name;
}

// Holds every probe until released, so the scheduler runs (the window is not
// paused) without a single result arriving.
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

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The targets and the raw history; the database's own start-up computes the
// latest states and the daily roll-up from it.
void makeHistory(const std::string& path)
{
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    {
        DatabaseManager schema;
        schema.open(path);
        schema.initSchema();
        schema.seedDefaultServices();
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "PRAGMA synchronous=OFF; BEGIN;");
    sqlite3_stmt* target = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO targets (hostname, ip_address, group_name) VALUES (?, ?, ?)", -1,
                       &target, nullptr);
    sqlite3_stmt* service = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO target_services (hostname, svc_name, protocol, port) VALUES (?, ?, "
                       "'TCP', ?)",
                       -1, &service, nullptr);
    for (int t = 0; t < kTargets; ++t) {
        const std::string host = hostName(t);
        const std::string group = "group " + std::to_string(t % 12);
        sqlite3_bind_text(target, 1, host.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(target, 2, "192.0.2.1", -1, SQLITE_STATIC);
        sqlite3_bind_text(target, 3, group.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(target);
        sqlite3_reset(target);
        for (int s = 0; s < kServices; ++s) {
            const std::string name = "Svc " + std::to_string(s);
            sqlite3_bind_text(service, 1, host.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(service, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(service, 3, 1000 + s);
            sqlite3_step(service);
            sqlite3_reset(service);
        }
    }
    sqlite3_finalize(target);
    sqlite3_finalize(service);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, "
                       "scanned_at) VALUES (?, ?, 'TCP', ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const std::int64_t now = std::time(nullptr);
    const std::int64_t perSeries = kHistoryRows / kSeries;
    const std::int64_t period = kWeek / perSeries;
    std::vector<std::string> hosts, services;
    for (int t = 0; t < kTargets; ++t)
        hosts.push_back(hostName(t));
    for (int s = 0; s < kServices; ++s)
        services.push_back("Svc " + std::to_string(s));
    for (std::int64_t n = 0; n < kHistoryRows; ++n) {
        const int series = static_cast<int>(n % kSeries);
        const std::int64_t at = now - kWeek + (n / kSeries) * period + series % period;
        const int roll = static_cast<int>((n * 2654435761u) % 100);
        sqlite3_bind_text(insert, 1, hosts[series / kServices].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, services[series % kServices].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 3, 1000 + series % kServices);
        sqlite3_bind_int(insert, 4, roll < 96 ? 0 : 1 + roll % 3);
        sqlite3_bind_int64(insert, 5, roll < 96 ? 1 + roll : -1);
        sqlite3_bind_int64(insert, 6, at);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT;");
    // Empty summaries are backfilled by the schema step.
    exec(db, "DELETE FROM scan_daily; DELETE FROM latest_scan_results;");
    sqlite3_close(db);
    DatabaseManager backfill;
    backfill.open(path);
    backfill.initSchema();
}

// The history file, made when missing or when its newest result is more than
// a day old (the seven-day window would then miss part of it).
const std::string& historyPath()
{
    static const std::string path = [] {
        const std::string dir = std::string(TV_BIN_DIR) + "/../bench/main-window-bench";
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/history.db";
        bool fresh = false;
        if (std::filesystem::exists(file)) {
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT MAX(scanned_at), COUNT(*) FROM latest_scan_results", -1, &q,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(q) == SQLITE_ROW)
                fresh = sqlite3_column_int64(q, 0) > std::time(nullptr) - 86400 &&
                        sqlite3_column_int(q, 1) == kSeries;
            sqlite3_finalize(q);
            sqlite3_close(db);
        }
        if (!fresh) {
            std::fprintf(stderr, "making a history of %lld results in %s ...\n",
                         static_cast<long long>(kHistoryRows), file.c_str());
            makeHistory(file);
        }
        return file;
    }();
    return path;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// One open window over the history, as the program has it after start-up.
struct OpenWindow {
    OpenWindow(int uptimeMode = 0)
    {
        const std::string dir = std::string(TV_BIN_DIR) + "/../bench/main-window-bench";
        std::filesystem::remove(dir + "/bench.conf");
        settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir + "/bench.conf"));
        settings->setUptimeMode(uptimeMode);
        settings->setOsNotifications(false);
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        database = std::make_shared<DatabaseManager>();
        database->open(historyPath());
        database->initSchema();
        database->seedDefaultServices();
        const auto t1 = Clock::now();
        targets = std::make_shared<TargetStore>(database);
        const auto t2 = Clock::now();
        themes = std::make_shared<ThemeManager>();
        window = new MainWindow("bench", wxDefaultPosition, wxSize(800, 600), themes, settings, database,
                                targets, sensor);
        const auto t3 = Clock::now();
        window->Show(true);
        window->list()->Update();
        const auto t4 = Clock::now();
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        phases = {ms(t1 - t0), ms(t2 - t1), ms(t3 - t2), ms(t4 - t3)};
    }
    std::vector<double> phases;
    ~OpenWindow()
    {
        sensor->release();
        window->Destroy();
        wxTheApp->ProcessIdle();
        database->close();
    }

    std::shared_ptr<HeldSensor> sensor = std::make_shared<HeldSensor>();
    std::shared_ptr<AppConfig> settings;
    std::shared_ptr<DatabaseManager> database;
    std::shared_ptr<TargetStore> targets;
    std::shared_ptr<ThemeManager> themes;
    MainWindow* window = nullptr;
};

void BM_StartupToPaintedWindow(benchmark::State& state)
{
    historyPath();
    std::vector<double> sums(4, 0.0);
    for (auto _ : state) {
        auto open = std::make_unique<OpenWindow>();
        state.PauseTiming();
        for (std::size_t i = 0; i < sums.size(); ++i)
            sums[i] += open->phases[i];
        open.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(kHistoryRows);
    // Where the time goes: database start-up, loading the targets, building
    // the window, showing and painting it (milliseconds per start).
    const char* names[] = {"db_ms", "targets_ms", "window_ms", "paint_ms"};
    for (std::size_t i = 0; i < sums.size(); ++i)
        state.counters[names[i]] = sums[i] / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartupToPaintedWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyBatchOf1000Results(benchmark::State& state)
{
    OpenWindow open;
    std::vector<ScanResult> batches[2];
    for (int b = 0; b < 2; ++b)
        for (int t = 0; t < kTargets; ++t) {
            ScanResult r;
            r.hostname = hostName(t);
            r.svc_name = "Svc " + std::to_string(t % kServices);
            r.status = (t + b) % 7 == 0 ? ProbeStatus::Timeout : ProbeStatus::Available;
            r.latency_ms = r.status == ProbeStatus::Available ? 10 + (t + b) % 90 : -1;
            r.scanned_at = std::time(nullptr);
            batches[b].push_back(r);
        }
    int which = 0;
    for (auto _ : state) {
        open.window->applyResults(batches[which]);
        open.window->list()->Update();
        which = 1 - which;
    }
    state.counters["rss_MiB"] = residentKiB() / 1024.0;
    state.counters["rows"] = open.window->listSource().GetRowCount();
}
BENCHMARK(BM_ApplyBatchOf1000Results)->Unit(benchmark::kMillisecond);

void BM_ResetListReloading(benchmark::State& state)
{
    OpenWindow open;
    for (auto _ : state) {
        open.window->resetList(true);
        open.window->list()->Update();
    }
}
BENCHMARK(BM_ResetListReloading)->Unit(benchmark::kMillisecond);

std::vector<std::string> allHosts()
{
    std::vector<std::string> hosts;
    for (int t = 0; t < kTargets; ++t)
        hosts.push_back(hostName(t));
    return hosts;
}

// What the window runs once a minute: the tally, each call a minute later
// than the one before.
void BM_UptimeSevenDaysTallyEachMinute(benchmark::State& state)
{
    DatabaseManager db;
    db.open(historyPath());
    const auto hosts = allHosts();
    UptimeTally tally;
    std::int64_t now = std::time(nullptr);
    tally.uptimes(db, hosts, now - kWeek, now);
    for (auto _ : state) {
        now += 60;
        benchmark::DoNotOptimize(tally.uptimes(db, hosts, now - kWeek, now));
    }
}
BENCHMARK(BM_UptimeSevenDaysTallyEachMinute)->Unit(benchmark::kMillisecond);

// The first tally of a window, and any query without one: whole days from the
// roll-up plus part of one day from the history, on a warm connection.
void BM_UptimeSevenDaysOneQuery(benchmark::State& state)
{
    DatabaseManager db;
    db.open(historyPath());
    const auto hosts = allHosts();
    db.loadHostUptimes(hosts, std::time(nullptr) - kWeek);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.loadHostUptimes(hosts, std::time(nullptr) - kWeek));
}
BENCHMARK(BM_UptimeSevenDaysOneQuery)->Unit(benchmark::kMillisecond);

void BM_UptimeSevenDaysFreshConnection(benchmark::State& state)
{
    const auto hosts = allHosts();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<DatabaseManager>();
        db->open(historyPath());
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->loadHostUptimes(hosts, std::time(nullptr) - kWeek));
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UptimeSevenDaysFreshConnection)->Unit(benchmark::kMillisecond)->Iterations(5);

// The one-host-at-a-time query the list used to run, for comparison.
void BM_UptimeSevenDaysHostByHost(benchmark::State& state)
{
    DatabaseManager db;
    db.open(historyPath());
    const auto hosts = allHosts();
    for (auto _ : state)
        for (const std::string& host : hosts)
            benchmark::DoNotOptimize(db.loadHostUptime(host, std::time(nullptr) - kWeek));
}
BENCHMARK(BM_UptimeSevenDaysHostByHost)->Unit(benchmark::kMillisecond)->Iterations(3);

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    // As the program itself runs: without loading a GL driver.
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
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
