// Throughput of saveScanResult on a file database, from 1 and 16 threads
// sharing the one connection. The tmpfs run shows the cost without the disk
// flushes, the raw runs the same transaction with synchronous=NORMAL for
// comparison with the default (FULL).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench/storage_bench_data.h"
#include "storage/database_manager.h"

namespace {

std::shared_ptr<DatabaseManager> gDb;
std::atomic<std::int64_t> gNext{0};

std::string pathFor(std::int64_t where)
{
    return where == 0 ? "/tmp/tv_save_bench.db" : "/dev/shm/tv_save_bench.db";
}

void removeFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

void openFresh(const benchmark::State& state)
{
    const auto path = pathFor(state.range(0));
    removeFiles(path);
    gDb = std::make_shared<DatabaseManager>();
    gDb->open(path);
    gDb->initSchema();
    gDb->seedDefaultServices();
    gNext = 0;
}

void closeAndRemove(const benchmark::State& state)
{
    gDb.reset();
    removeFiles(pathFor(state.range(0)));
}

void BM_SaveScanResult(benchmark::State& state)
{
    std::int64_t failures = 0;
    for (auto _ : state)
        failures += !gDb->saveScanResult(storage_bench::result(gNext++, 1700000000, 60));
    state.SetItemsProcessed(state.iterations());
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_SaveScanResult)
    ->ArgName("tmpfs")
    ->Arg(0)
    ->Arg(1)
    ->Setup(openFresh)
    ->Teardown(closeAndRemove)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(3.0);

// What the window feels while a burst of results is being recorded: one read
// of the latest state per iteration while 16 threads save without pause on
// the same connection. The slowest read is the figure to watch.
void BM_ReadWhileSaving(benchmark::State& state)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 16; ++w)
        writers.emplace_back([&] {
            while (!stop)
                gDb->saveScanResult(storage_bench::result(gNext++, 1700000000, 60));
        });
    double slowest = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(gDb->loadLatestScanResults());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000);
    }
    stop = true;
    for (auto& w : writers)
        w.join();
    state.counters["slowest_ms"] = slowest;
    state.counters["saves"] = static_cast<double>(gNext.load());
}
BENCHMARK(BM_ReadWhileSaving)
    ->ArgName("tmpfs")
    ->Arg(0)
    ->Setup(openFresh)
    ->Teardown(closeAndRemove)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

// The same three statements in one transaction on a plain connection, with
// the synchronous level as the argument (1 NORMAL, 2 FULL = SQLite's default).
void BM_RawSaveSynchronous(benchmark::State& state)
{
    const std::string path = pathFor(0);
    removeFiles(path);
    {
        DatabaseManager db;
        db.open(path);
        db.initSchema();
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, state.range(0) == 1 ? "PRAGMA synchronous=NORMAL;" : "PRAGMA synchronous=FULL;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* history = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO scan_results (hostname, svc_name, protocol, port, status, "
                       "latency_ms, scanned_at, details) VALUES (?, ?, 'TCP', 22, ?, ?, ?, '')",
                       -1, &history, nullptr);
    std::int64_t n = 0;
    for (auto _ : state) {
        const ScanResult r = storage_bench::result(n++, 1700000000, 60);
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        // Three row writes as in saveScanResult; the history row stands for all
        // three here, the other two are the same size class.
        for (int i = 0; i < 3; ++i) {
            sqlite3_bind_text(history, 1, r.hostname.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(history, 2, r.svc_name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(history, 3, static_cast<int>(r.status));
            sqlite3_bind_int64(history, 4, r.latency_ms);
            sqlite3_bind_int64(history, 5, r.scanned_at);
            sqlite3_step(history);
            sqlite3_reset(history);
        }
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(history);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM scan_results", -1, &count, nullptr);
    sqlite3_step(count);
    state.counters["rows_per_iteration"] =
        static_cast<double>(sqlite3_column_int64(count, 0)) / static_cast<double>(state.iterations());
    sqlite3_finalize(count);
    sqlite3_close(db);
    removeFiles(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSaveSynchronous)->ArgName("synchronous")->Arg(1)->Arg(2)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
