// The statistics queries and the start-up sequence on a database of more than
// five million history rows: 200 targets x 3 services, one pass every 311 s
// for 30 days. The file is generated once (bulk insert in one transaction,
// summaries rebuilt by the start-up backfill) and kept under /tmp.
//
// "warm": one long-lived connection, as the program has; the host and service
// change with every iteration so each call reads other pages.
// "cold": the file's pages are dropped from the OS cache and the connection is
// new before each call, the worst case for the first call after start-up.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/storage_bench_data.h"
#include "storage/database_manager.h"

namespace {

using namespace storage_bench;

const std::string kCachedPath = "/tmp/tv_query_bench_5m.db";
// With TV_STORAGE_BENCH_INDEXES=short the queries run on a copy whose two
// history indexes have only their key columns, for comparison; the start-up
// runs are left out there, since a start-up would widen the indexes again.
const std::string kShortPath = "/tmp/tv_query_bench_5m_short.db";
std::string kPath = kCachedPath;
constexpr std::int64_t kStart = 1700000000;
constexpr std::int64_t kPeriod = 311;
constexpr std::int64_t kPasses = 8334;  // x 600 = 5,000,400 rows over 30 days
constexpr std::int64_t kRows = kPasses * kPerPass;
constexpr std::int64_t kNow = kStart + kPasses * kPeriod;
constexpr int kReady = 5000400;  // user_version of a complete file

double secondsSince(std::chrono::steady_clock::time_point began)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void generate()
{
    if (std::filesystem::exists(kPath) && userVersion(kPath) == kReady) {
        // A file from an earlier version of the schema is brought up to date
        // here, outside the measurements.
        const auto began = std::chrono::steady_clock::now();
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
        std::fprintf(stderr, "cached file opened and checked in %.1f s\n", secondsSince(began));
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(kPath + suffix);
    {
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
        db.seedDefaultServices();
        for (int t = 0; t < kTargets; ++t)
            db.saveTarget(target(t));
    }
    bulkInsertHistory(kPath, kRows, [](std::int64_t n) { return result(n, kStart, kPeriod); });
    const auto inserted = std::chrono::steady_clock::now();
    {
        // The summaries come from the program's own backfill.
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
    }
    markComplete(kPath, kReady);
    const auto done = std::chrono::steady_clock::now();
    using std::chrono::duration;
    std::fprintf(stderr, "generated %lld rows: insert %.1f s, backfill %.1f s, file %.1f MB\n",
                 static_cast<long long>(kRows), duration<double>(inserted - began).count(),
                 duration<double>(done - inserted).count(),
                 static_cast<double>(std::filesystem::file_size(kPath)) / 1e6);
}

std::unique_ptr<DatabaseManager> gWarm;

DatabaseManager& warm()
{
    if (!gWarm) {
        gWarm = std::make_unique<DatabaseManager>();
        gWarm->open(kPath);
    }
    return *gWarm;
}

// Runs call(db, i) per iteration, on the long-lived connection or cold.
template <typename Call>
void run(benchmark::State& state, bool cold, Call call)
{
    std::int64_t i = 0;
    DatabaseManager coldDb;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            coldDb.close();
            dropFileFromCache(kPath);
            coldDb.open(kPath);
            state.ResumeTiming();
        }
        call(cold ? coldDb : warm(), i++);
    }
}

std::int64_t sinceFor(std::int64_t window) { return window == 0 ? 0 : kNow - window; }

const std::string& svcName(std::int64_t i)
{
    static const std::string names[] = {service(0).name, service(1).name, service(2).name};
    return names[i % 3];
}

std::string host(std::int64_t i) { return hostName(static_cast<int>(i * 37 % kTargets)); }

void registerQueries(bool cold)
{
    const std::string tag = cold ? "/cold" : "/warm";
    const bool startUp = kPath == kCachedPath;
    for (std::int64_t window : {86400, 604800, 0})
        benchmark::RegisterBenchmark(
            ("LoadHostUptime/window_s:" + std::to_string(window) + tag).c_str(),
            [=](benchmark::State& state) {
                double sum = 0;
                run(state, cold, [&](DatabaseManager& db, std::int64_t i) {
                    sum += db.loadHostUptime(host(i), sinceFor(window));
                });
                benchmark::DoNotOptimize(sum);
            })
            ->Unit(benchmark::kMillisecond);
    // The target list's uptime column: every host once, as one refresh does.
    for (std::int64_t window : {86400, 604800, 0})
        benchmark::RegisterBenchmark(
            ("UptimeColumn200Hosts/window_s:" + std::to_string(window) + tag).c_str(),
            [=](benchmark::State& state) {
                double sum = 0;
                run(state, cold, [&](DatabaseManager& db, std::int64_t) {
                    for (int t = 0; t < kTargets; ++t)
                        sum += db.loadHostUptime(hostName(t), sinceFor(window));
                });
                benchmark::DoNotOptimize(sum);
            })
            ->Unit(benchmark::kMillisecond);
    for (std::int64_t window : {3600, 86400, 604800, 0})
        benchmark::RegisterBenchmark(
            ("LoadServiceStats/window_s:" + std::to_string(window) + tag).c_str(),
            [=](benchmark::State& state) {
                std::int64_t total = 0;
                run(state, cold, [&](DatabaseManager& db, std::int64_t i) {
                    total += db.loadServiceStats(host(i), svcName(i), sinceFor(window)).total;
                });
                state.counters["rows"] = static_cast<double>(total) /
                                         static_cast<double>(state.iterations());
            })
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LoadRecentScanResults/limit:60" + tag).c_str(),
                                 [=](benchmark::State& state) {
                                     std::size_t rows = 0;
                                     run(state, cold, [&](DatabaseManager& db, std::int64_t i) {
                                         rows += db.loadRecentScanResults(host(i), svcName(i), 60)
                                                     .size();
                                     });
                                     state.counters["rows"] =
                                         static_cast<double>(rows) /
                                         static_cast<double>(state.iterations());
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LoadLatestScanResults" + tag).c_str(),
                                 [=](benchmark::State& state) {
                                     std::size_t rows = 0;
                                     run(state, cold, [&](DatabaseManager& db, std::int64_t) {
                                         rows += db.loadLatestScanResults().size();
                                     });
                                     state.counters["rows"] =
                                         static_cast<double>(rows) /
                                         static_cast<double>(state.iterations());
                                 })
        ->Unit(benchmark::kMillisecond);
    // open, initSchema, seedDefaultServices, loadServices, loadTargets; the
    // "+latest" variant adds the window's first read of every service's state.
    for (bool latest : {false, true}) {
        if (!startUp)
            break;
        benchmark::RegisterBenchmark(
            (std::string("StartUp") + (latest ? "+latest" : "") + tag).c_str(),
            [=](benchmark::State& state) {
                std::size_t loaded = 0;
                for (auto _ : state) {
                    state.PauseTiming();
                    auto db = std::make_unique<DatabaseManager>();
                    if (cold)
                        dropFileFromCache(kPath);
                    state.ResumeTiming();
                    if (db->open(kPath)) {
                        db->initSchema();
                        db->seedDefaultServices();
                        loaded += db->loadServices().size();
                        loaded += db->loadTargets().size();
                        if (latest)
                            loaded += db->loadLatestScanResults().size();
                    }
                    state.PauseTiming();
                    db.reset();
                    state.ResumeTiming();
                }
                state.counters["loaded"] =
                    static_cast<double>(loaded) / static_cast<double>(state.iterations());
            })
            ->Unit(benchmark::kMillisecond);
    }
}

void makeShortIndexCopy()
{
    if (std::filesystem::exists(kShortPath) && userVersion(kPath) == kReady)
        return;
    const auto began = std::chrono::steady_clock::now();
    std::filesystem::copy_file(kCachedPath, kShortPath,
                               std::filesystem::copy_options::overwrite_existing);
    sqlite3* raw = nullptr;
    sqlite3_open(kShortPath.c_str(), &raw);
    sqlite3_exec(raw,
                 "DROP INDEX idx_scan_results_lookup; DROP INDEX idx_scan_results_host_time;"
                 "CREATE INDEX idx_scan_results_lookup ON scan_results "
                 "(hostname, svc_name, scanned_at);"
                 "CREATE INDEX idx_scan_results_host_time ON scan_results (hostname, scanned_at);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    std::fprintf(stderr, "short-index copy made in %.1f s, %.1f MB\n", secondsSince(began),
                 static_cast<double>(std::filesystem::file_size(kShortPath)) / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    generate();
    const char* indexes = std::getenv("TV_STORAGE_BENCH_INDEXES");
    if (indexes != nullptr && std::string(indexes) == "short") {
        kPath = kShortPath;
        makeShortIndexCopy();
    }
    readWholeFile(kPath);
    // Every warm run before the first cold one, which empties the OS cache.
    registerQueries(false);
    registerQueries(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gWarm.reset();
    benchmark::Shutdown();
    return 0;
}
