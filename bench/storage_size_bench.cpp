// Bytes of database file per stored result after one million results recorded
// through saveScanResult (200 targets x 3 services, one pass a minute). The
// file lives on tmpfs so the run takes minutes, not hours of disk flushes; the
// size of the file does not depend on where it lies.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "bench/storage_bench_data.h"
#include "storage/database_manager.h"

namespace {

const std::string kPath = "/dev/shm/tv_size_bench.db";

void removeFiles()
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(kPath + suffix);
}

void BM_FileBytesPerResult(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        removeFiles();
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
        db.seedDefaultServices();
        for (int t = 0; t < storage_bench::kTargets; ++t)
            db.saveTarget(storage_bench::target(t));
        std::int64_t failures = 0;
        for (std::int64_t n = 0; n < count; ++n)
            failures += !db.saveScanResult(storage_bench::result(n, 1700000000, 60));
        db.close();  // checkpoints the log into the file and removes it
        state.counters["failures"] = static_cast<double>(failures);
    }
    struct stat st {};
    stat(kPath.c_str(), &st);
    state.counters["file_MB"] = static_cast<double>(st.st_size) / 1e6;
    state.counters["bytes_per_result"] = static_cast<double>(st.st_size) / static_cast<double>(count);
    state.counters["wal_left"] = std::filesystem::exists(kPath + "-wal") ? 1 : 0;

    // Where the bytes go, per table and index.
    sqlite3* raw = nullptr;
    sqlite3_open(kPath.c_str(), &raw);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT name, SUM(pgsize), COUNT(*) FROM dbstat GROUP BY name "
                       "ORDER BY 2 DESC",
                       -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW)
        std::fprintf(stderr, "%-40s %12lld bytes %8lld pages\n",
                     reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                     sqlite3_column_int64(q, 1), sqlite3_column_int64(q, 2));
    sqlite3_finalize(q);
    sqlite3_close(raw);
    removeFiles();
}
BENCHMARK(BM_FileBytesPerResult)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
