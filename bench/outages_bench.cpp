// The outages window's data and the per-host figures for 1,000 hosts over
// 30 days, on a database of five million history rows: 1,000 targets in 20
// groups with 2 services each, one pass every 1,036 s for 30 days
// (5,004,000 rows). Most services are up; now and then one is down for a few
// hours, and single checks fail now and then: about 18,000 outages, some
// still open at the end. The file is built once under /tmp (history by bulk
// insert, the outages from the same results by the recording rules) and kept.
//
// "warm": the program's long-lived connection, the file in the OS cache.
// Goal: the window's data (all hosts, 30 days) under 200 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "bench/storage_bench_data.h"
#include "storage/database_manager.h"
#include "storage/outage_downtime.h"

namespace {

using storage_bench::mix;

const std::string kPath = "/tmp/tv_outages_bench_5m.db";
constexpr int kHosts = 1000;
constexpr int kServices = 2;
constexpr int kPerPass = kHosts * kServices;
constexpr std::int64_t kPeriod = 1036;
constexpr std::int64_t kPasses = 2502;  // x 2,000 = 5,004,000 rows over 30 days
constexpr std::int64_t kRows = kPasses * kPerPass;
constexpr std::int64_t kStart = 1700000000;
constexpr std::int64_t kEnd = kStart + kPasses * kPeriod;
constexpr int kReady = 5004001;  // user_version of a complete file

std::string hostName(int h)
{
    char name[32];
    std::snprintf(name, sizeof name, "node-%04d.lab.example", h);
    return name;
}

const char* serviceName(int s) { return s == 0 ? "Ping" : "HTTPS"; }

// Result n: blocks of 12 passes in which a service is down from some pass
// on (2 in 100 blocks), and single failed checks (2 in 1,000).
ScanResult resultOf(std::int64_t n)
{
    const int slot = static_cast<int>(n % kPerPass);
    const std::int64_t pass = n / kPerPass;
    ScanResult r;
    r.hostname = hostName(slot / kServices);
    r.svc_name = serviceName(slot % kServices);
    r.protocol = slot % kServices == 0 ? Protocol::ICMP : Protocol::HTTPS;
    r.port = slot % kServices == 0 ? 0 : 443;
    r.scanned_at = kStart + pass * kPeriod;
    const std::uint64_t block = mix(static_cast<std::uint64_t>(slot) * 7919 + static_cast<std::uint64_t>(pass / 12));
    const bool badBlock = block % 100 < 2 && pass % 12 >= static_cast<std::int64_t>((block >> 8) % 6);
    const bool single = mix(static_cast<std::uint64_t>(n) + 17) % 1000 < 2;
    r.status = badBlock ? ProbeStatus::Timeout : single ? ProbeStatus::Refused : ProbeStatus::Available;
    r.latency_ms = r.status == ProbeStatus::Available ? 1 + static_cast<std::int64_t>(block % 40) : -1;
    r.details = r.status == ProbeStatus::Refused ? "connection refused" : "";
    return r;
}

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The outages the results make, by the rules the writer records them with.
bool insertOutages()
{
    sqlite3* raw = nullptr;
    if (sqlite3_open(kPath.c_str(), &raw) != SQLITE_OK)
        return false;
    bool ok = exec(raw, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;");
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(raw,
                                  "INSERT INTO outages (hostname, svc_name, started_at, ended_at, worst_status, "
                                  "results, detail) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    struct Open {
        std::int64_t start;
        int worst;
        std::int64_t results;
        std::string detail;
    };
    std::vector<std::optional<Open>> open(kPerPass);
    const auto write = [&](const ScanResult& r, const Open& o, std::int64_t end) {
        sqlite3_bind_text(insert, 1, r.hostname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, r.svc_name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, o.start);
        if (end < 0)
            sqlite3_bind_null(insert, 4);
        else
            sqlite3_bind_int64(insert, 4, end);
        sqlite3_bind_int(insert, 5, o.worst);
        sqlite3_bind_int64(insert, 6, o.results);
        sqlite3_bind_text(insert, 7, o.detail.c_str(), -1, SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    };
    for (std::int64_t n = 0; ok && n < kRows; ++n) {
        const ScanResult r = resultOf(n);
        auto& o = open[static_cast<std::size_t>(n % kPerPass)];
        if (r.status == ProbeStatus::Available) {
            if (o)
                write(r, *o, r.scanned_at);
            o.reset();
        } else if (o) {
            ++o->results;
            if (outageSeverity(r.status) > outageSeverity(static_cast<ProbeStatus>(o->worst)))
                o->worst = static_cast<int>(r.status);
        } else {
            o = Open{r.scanned_at, static_cast<int>(r.status), 1, r.details};
        }
    }
    for (int slot = 0; ok && slot < kPerPass; ++slot)
        if (open[static_cast<std::size_t>(slot)])
            write(resultOf((kPasses - 1) * kPerPass + slot), *open[static_cast<std::size_t>(slot)], -1);
    sqlite3_finalize(insert);
    ok = ok && exec(raw, "COMMIT;");
    sqlite3_close(raw);
    return ok;
}

void generate()
{
    if (std::filesystem::exists(kPath) && storage_bench::userVersion(kPath) == kReady) {
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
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
        std::vector<Target> targets;
        for (int h = 0; h < kHosts; ++h) {
            Target t;
            t.hostname = hostName(h);
            t.group = "group " + std::to_string(h % 20);
            t.services.emplace_back("Ping", Protocol::ICMP, 0);
            t.services.emplace_back("HTTPS", Protocol::HTTPS, 443);
            targets.push_back(std::move(t));
        }
        db.addTargets(targets);
    }
    storage_bench::bulkInsertHistory(kPath, kRows, resultOf);
    insertOutages();
    {
        DatabaseManager db;  // the summaries from the program's own backfill
        db.open(kPath);
        db.initSchema();
    }
    storage_bench::markComplete(kPath, kReady);
    std::fprintf(stderr, "generated %lld rows in %.0f s\n", static_cast<long long>(kRows),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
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

OutageFilter lastDays(int days)
{
    OutageFilter f;
    f.from = kEnd - days * 86400LL;
    f.to = kEnd;
    return f;
}

// What the outages window reads when it opens: every host's outages of the
// range and each host's downtime.
void BM_WindowData_AllHosts30Days(benchmark::State& state)
{
    std::size_t rows = 0, hosts = 0;
    for (auto _ : state) {
        const OutageFilter f = lastDays(30);
        const auto outages = warm().loadOutages(f);
        const auto perHost = hostDowntimes(outages, f.from, f.to);
        rows = outages.size();
        hosts = perHost.size();
        benchmark::DoNotOptimize(perHost.data());
    }
    state.counters["outages"] = static_cast<double>(rows);
    state.counters["hosts"] = static_cast<double>(hosts);
}
BENCHMARK(BM_WindowData_AllHosts30Days)->Unit(benchmark::kMillisecond);

void BM_WindowData_OneGroup30Days(benchmark::State& state)
{
    int g = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        OutageFilter f = lastDays(30);
        f.group = "group " + std::to_string(g++ % 20);
        const auto outages = warm().loadOutages(f);
        benchmark::DoNotOptimize(hostDowntimes(outages, f.from, f.to).data());
        rows = outages.size();
    }
    state.counters["outages"] = static_cast<double>(rows);
}
BENCHMARK(BM_WindowData_OneGroup30Days)->Unit(benchmark::kMillisecond);

// The block of one host's statistics window.
void BM_HostBlock_OneHost30Days(benchmark::State& state)
{
    int h = 0;
    for (auto _ : state) {
        OutageFilter f = lastDays(30);
        f.hostname = hostName(h++ % kHosts);
        benchmark::DoNotOptimize(warm().loadOutages(f).data());
    }
}
BENCHMARK(BM_HostBlock_OneHost30Days)->Unit(benchmark::kMillisecond);

// Per host and service: count, downtime and the longest outage.
void BM_Totals_AllHosts30Days(benchmark::State& state)
{
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto totals = warm().loadOutageTotals(lastDays(30));
        rows = totals.size();
        benchmark::DoNotOptimize(totals.data());
    }
    state.counters["services"] = static_cast<double>(rows);
}
BENCHMARK(BM_Totals_AllHosts30Days)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    generate();
    storage_bench::readWholeFile(kPath);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gWarm.reset();
    benchmark::Shutdown();
    return 0;
}
