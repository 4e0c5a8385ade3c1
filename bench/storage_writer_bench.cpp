// Saving through the scheduler's one writer against plain SQLite doing the
// same batched writes from one thread, side by side in one run.
//
//   writer  ResultWriter fed from another thread as fast as it takes results;
//           each batch saved by DatabaseManager::saveScanResults, then handed on
//   plain   the same three statements per result (history insert, latest
//           upsert, daily roll-up upsert), prepared once, 1000 results per
//           transaction, on a raw connection in WAL mode with synchronous=FULL
//
// Each round writes the same results into a fresh file of each kind, in
// alternating order; the figure is results per second, and their ratio
// (goal: writer / plain >= 0.8). Usage: storage_writer_bench [RESULTS] [ROUNDS] [DIR]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/storage_bench_data.h"
#include "engine/result_writer.h"
#include "model/protocol.h"
#include "storage/database_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plain history insert, one new row per result. Its eight parameters come in the same order as
// kLatest's, so one bind loop below serves both statements.
constexpr const char* kHistory =
    "INSERT INTO scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at, details) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";
// Keeps one row per hostname and service. A later result overwrites every stored column, whatever
// its scanned_at, so the last result written wins.
constexpr const char* kLatest =
    "INSERT INTO latest_scan_results (hostname, svc_name, protocol, port, status, latency_ms, scanned_at, details) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(hostname, svc_name) DO UPDATE SET protocol = excluded.protocol, "
    "port = excluded.port, status = excluded.status, latency_ms = excluded.latency_ms, scanned_at = "
    "excluded.scanned_at, details = excluded.details;";
// One row per hostname, service and day. Parameters are 1 host, 2 service, 3 day, 4 to 7 the
// status counters, 8 and 9 the latency bounds, 10 and 11 the latency sum and count, 12 and 13 the
// two timestamps. A NULL bound is skipped by the CASE arms, so an unmeasured result leaves lat_min
// and lat_max as they were.
constexpr const char* kRollup =
    "INSERT INTO scan_daily (hostname, svc_name, day, total, available, timeouts, refused, errors, lat_min, "
    "lat_max, lat_sum, lat_count, last_available_at, last_scanned_at) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?) ON CONFLICT(hostname, svc_name, day) DO UPDATE SET total = total + 1, available = available + "
    "excluded.available, timeouts = timeouts + excluded.timeouts, refused = refused + excluded.refused, errors = "
    "errors + excluded.errors, lat_min = CASE WHEN excluded.lat_min IS NULL THEN lat_min WHEN lat_min IS NULL "
    "THEN excluded.lat_min ELSE MIN(lat_min, excluded.lat_min) END, lat_max = CASE WHEN excluded.lat_max IS NULL "
    "THEN lat_max WHEN lat_max IS NULL THEN excluded.lat_max ELSE MAX(lat_max, excluded.lat_max) END, lat_sum = "
    "lat_sum + excluded.lat_sum, lat_count = lat_count + excluded.lat_count, last_available_at = "
    "MAX(last_available_at, excluded.last_available_at), last_scanned_at = MAX(last_scanned_at, "
    "excluded.last_scanned_at);";

// Built once, before any timing, so generating results costs neither side and every run writes
// identical data. The arguments are the same ones the size benchmark passes.
std::vector<ScanResult> makeResults(std::size_t count)
{
    std::vector<ScanResult> out;
    out.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        out.push_back(storage_bench::result(static_cast<std::int64_t>(n), 1700000000, 60));
    return out;
}

// Deletes the database and its WAL and shared-memory side files. A file that is not there is
// simply skipped.
void removeFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// A file with the program's schema, made the way the program makes it.
void freshDatabase(const std::string& path)
{
    // Starts from nothing, so rows left by the previous run or round do not enlarge the tables and
    // indexes being written.
    removeFiles(path);
    DatabaseManager db;
    db.open(path);
    db.initSchema();
}

// Times from the writer's construction until its destructor returns, so starting and stopping its
// thread are counted. Returns submitted results per second.
double throughWriter(const std::string& path, const std::vector<ScanResult>& results)
{
    freshDatabase(path);
    auto db = std::make_shared<DatabaseManager>();
    db->open(path);
    // Atomic so the count read after the writer is gone sees every increment the callback made.
    std::atomic<std::size_t> delivered{0};
    const auto start = Clock::now();
    {
        // The callback only counts each delivered batch; the per-result flags are ignored.
        ResultWriter writer(
            db, [&](std::vector<ScanResult>& batch, const std::vector<bool>&) { delivered += batch.size(); },
            nullptr);
        for (const ScanResult& r : results)
            writer.submit(r);
        // Stop comes before the end of the block, and the clock is read after it, so the final
        // flush is inside the measured time.
        writer.stop();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A shortfall is only printed; the rate below is still taken over all submitted results.
    if (delivered != results.size())
        std::fprintf(stderr, "writer delivered %zu of %zu\n", delivered.load(), results.size());
    return static_cast<double>(results.size()) / seconds;
}

// The baseline: the same three writes per result on a bare connection, with nothing between the
// caller and SQLite.
double plainSqlite(const std::string& path, const std::vector<ScanResult>& results)
{
    freshDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* history = nullptr;
    sqlite3_stmt* latest = nullptr;
    sqlite3_stmt* rollup = nullptr;
    // Prepared once and reused for every result through reset, so parsing stays out of the timing.
    sqlite3_prepare_v2(db, kHistory, -1, &history, nullptr);
    sqlite3_prepare_v2(db, kLatest, -1, &latest, nullptr);
    sqlite3_prepare_v2(db, kRollup, -1, &rollup, nullptr);
    const auto start = Clock::now();
    // Transactions are as large as the writer's largest batch. With 200000 results and a batch of
    // 1000 that makes 200 transactions; std::min shortens the last one when the count is not a
    // multiple.
    for (std::size_t i = 0; i < results.size(); i += ResultWriter::kMaxBatch) {
        // IMMEDIATE takes the write lock when the transaction begins rather than at its first
        // write.
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        for (std::size_t k = i; k < std::min(results.size(), i + ResultWriter::kMaxBatch); ++k) {
            const ScanResult& r = results[k];
            // Held in a local string for the whole bind, since SQLITE_TRANSIENT copies the text
            // when it is bound.
            const std::string protocol = toString(r.protocol);
            // History and latest take identical parameters, so they are bound and stepped in turn.
            for (sqlite3_stmt* s : {history, latest}) {
                sqlite3_bind_text(s, 1, r.hostname.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 2, r.svc_name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 3, protocol.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(s, 4, r.port);
                sqlite3_bind_int(s, 5, static_cast<int>(r.status));
                sqlite3_bind_int64(s, 6, r.latency_ms);
                sqlite3_bind_int64(s, 7, r.scanned_at);
                sqlite3_bind_text(s, 8, r.details.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            // A latency counts toward the roll-up only for an available result whose latency is
            // not negative.
            const bool available = r.status == ProbeStatus::Available;
            const bool measured = available && r.latency_ms >= 0;
            sqlite3_bind_text(rollup, 1, r.hostname.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(rollup, 2, r.svc_name.c_str(), -1, SQLITE_TRANSIENT);
            // Day number since the epoch. For example, 1700000000 / 86400 = 19675.
            sqlite3_bind_int64(rollup, 3, r.scanned_at / 86400);
            // One-hot counters: a status value s puts 1 into parameter 4 + s and 0 into the other
            // three. So 0 lands in available, 1 in timeouts, 2 in refused and 3 in errors.
            for (int s = 0; s < 4; ++s)
                sqlite3_bind_int(rollup, 4 + s, static_cast<int>(r.status) == s ? 1 : 0);
            // NULL keeps an unmeasured result out of the stored minimum and maximum.
            if (measured) {
                sqlite3_bind_int64(rollup, 8, r.latency_ms);
                sqlite3_bind_int64(rollup, 9, r.latency_ms);
            } else {
                sqlite3_bind_null(rollup, 8);
                sqlite3_bind_null(rollup, 9);
            }
            // Sum and count both add zero when unmeasured, so lat_sum / lat_count averages
            // measured results only.
            sqlite3_bind_int64(rollup, 10, measured ? r.latency_ms : 0);
            sqlite3_bind_int(rollup, 11, measured ? 1 : 0);
            // Zero when not available, so the upsert's MAX keeps the previous last_available_at.
            sqlite3_bind_int64(rollup, 12, available ? r.scanned_at : 0);
            sqlite3_bind_int64(rollup, 13, r.scanned_at);
            sqlite3_step(rollup);
            sqlite3_reset(rollup);
        }
        // One commit per batch; with synchronous=FULL each commit waits for the log to reach the
        // disk.
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
    // The clock stops before finalize and close, so closing the connection is not timed.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(history);
    sqlite3_finalize(latest);
    sqlite3_finalize(rollup);
    sqlite3_close(db);
    return static_cast<double>(results.size()) / seconds;
}

// First three fields of /proc/loadavg (the 1, 5 and 15 minute averages), printed before and after
// the run so a busy machine shows in the output. If the file cannot be read, the result is just
// the two spaces.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Takes its argument by value, so sorting leaves the caller's vector in run order. An even count
// takes the upper middle element (four values give index 2); an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults are 200000 results, 5 rounds and /tmp. A count that does not parse becomes 0.
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string dir = argc > 3 ? argv[3] : "/tmp";
    // The process id in the name keeps simultaneous runs from sharing a file.
    const std::string path = dir + "/tv_writer_bench_" + std::to_string(::getpid()) + ".db";
    const std::vector<ScanResult> results = makeResults(count);

    std::printf("storage_writer_bench: %zu results per run, %d rounds, in %s; load %s\n", count, rounds, dir.c_str(),
                loadAverage().c_str());
    std::printf("%-6s %14s %14s %8s\n", "round", "writer r/s", "plain r/s", "ratio");
    std::vector<double> writerRates, plainRates, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Alternating order, so that neither always runs on the warmer cache.
        double writer = 0, plain = 0;
        // Even rounds run the writer first and odd rounds run plain SQLite first.
        if (round % 2 == 0) {
            writer = throughWriter(path, results);
            plain = plainSqlite(path, results);
        } else {
            plain = plainSqlite(path, results);
            writer = throughWriter(path, results);
        }
        writerRates.push_back(writer);
        plainRates.push_back(plain);
        // The ratio is kept per round, so the printed median ratio is not the ratio of the two
        // median rates.
        ratios.push_back(writer / plain);
        std::printf("%-6d %14.0f %14.0f %8.3f\n", round + 1, writer, plain, writer / plain);
    }
    removeFiles(path);
    std::printf("%-6s %14.0f %14.0f %8.3f   (goal: ratio >= 0.8)\n", "median", median(writerRates),
                median(plainRates), median(ratios));
    std::printf("load afterwards: %s\n", loadAverage().c_str());
    return 0;
}
