// "Export Report" on a large database: 1,000 hosts with two services each,
// one pass every 1,037 s for 30 days, five million history rows. Times the
// gathering of the report over the whole 30 days (warm: one long-lived
// connection, the file in the OS cache) and the writing of each format.
// The file is generated once (bulk insert, summaries from the start-up
// backfill) and kept under /tmp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/storage_bench_data.h"
#include "core/atomic_write.h"
#include "storage/database_manager.h"
#include "storage/report_builder.h"
#include "storage/report_writer.h"

namespace {

using namespace storage_bench;

const std::string kPath = "/tmp/tv_report_bench_1000x2_5m.db";
constexpr int kHosts = 1000;
constexpr int kServices = 2;
constexpr std::int64_t kStart = 1700000000;
constexpr std::int64_t kPeriod = 1037;
constexpr std::int64_t kPasses = 2500;  // x 2,000 = 5,000,000 rows over 30 days
constexpr std::int64_t kEnd = kStart + kPasses * kPeriod;
constexpr int kReady = 1000 * 5000;  // user_version of a complete file

std::string host(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "node-%04d.example", index);
    return name;
}

Target reportTarget(int index)
{
    Target t;
    t.hostname = host(index);
    t.group = "group " + std::to_string(index % 10);
    t.services.push_back(Service("ICMP Ping", Protocol::ICMP, 0, true));
    t.services.push_back(Service("HTTPS Probe", Protocol::HTTPS, 443));
    return t;
}

ScanResult reportResult(std::int64_t n)
{
    const int slot = static_cast<int>(n % (kHosts * kServices));
    const std::uint64_t r = mix(static_cast<std::uint64_t>(n) + 7);
    ScanResult out;
    out.hostname = host(slot / kServices);
    const bool ping = slot % kServices == 0;
    out.svc_name = ping ? "ICMP Ping" : "HTTPS Probe";
    out.protocol = ping ? Protocol::ICMP : Protocol::HTTPS;
    out.port = ping ? 0 : 443;
    out.scanned_at = kStart + (n / (kHosts * kServices)) * kPeriod;
    const int roll = static_cast<int>(r % 1000);
    out.status = roll < 975 ? ProbeStatus::Available : roll < 992 ? ProbeStatus::Timeout : ProbeStatus::Error;
    out.latency_ms = out.status == ProbeStatus::Available ? 1 + static_cast<std::int64_t>(r % 120) : -1;
    return out;
}

void generate()
{
    if (std::filesystem::exists(kPath) && userVersion(kPath) == kReady) {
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
        std::vector<Target> targets;
        for (int t = 0; t < kHosts; ++t)
            targets.push_back(reportTarget(t));
        db.addTargets(targets);
    }
    bulkInsertHistory(kPath, kPasses * kHosts * kServices, reportResult);
    {
        DatabaseManager db;
        db.open(kPath);
        db.initSchema();
    }
    markComplete(kPath, kReady);
    std::fprintf(stderr, "generated %s in %.0f s\n", kPath.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

DatabaseManager& database()
{
    static DatabaseManager* db = [] {
        generate();
        auto* opened = new DatabaseManager();
        opened->open(kPath);
        opened->initSchema();
        readWholeFile(kPath);
        return opened;
    }();
    return *db;
}

ReportRequest thirtyDays()
{
    return ReportRequest{kEnd - 30 * 86400, kEnd, std::nullopt, kEnd};
}

// Gathering the figures of 1,000 hosts over 30 days: the part that runs off
// the GUI thread before the file is written.
void BM_ReportGather30Days(benchmark::State& state)
{
    DatabaseManager& db = database();
    const std::vector<Target> targets = db.loadTargets();
    std::size_t services = 0;
    for (auto _ : state) {
        const Report report = ReportBuilder::build(db, targets, thirtyDays());
        services = report.hosts.size() * kServices;
        benchmark::DoNotOptimize(report.hosts.data());
    }
    state.counters["hosts"] = static_cast<double>(targets.size());
    state.counters["services"] = static_cast<double>(services);
}
BENCHMARK(BM_ReportGather30Days)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writing the gathered report: the text, then the file in one step.
void BM_ReportWrite(benchmark::State& state)
{
    DatabaseManager& db = database();
    static const Report report = ReportBuilder::build(db, db.loadTargets(), thirtyDays());
    const auto format = static_cast<ReportFormat>(state.range(0));
    const std::string path = std::string("/tmp/tv_report_bench_out.") + reportwriter::extension(format);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = reportwriter::write(report, format);
        bytes = text.size();
        writeFileAtomically(path, text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(reportwriter::extension(format));
}
BENCHMARK(BM_ReportWrite)
    ->Arg(static_cast<int>(ReportFormat::Csv))
    ->Arg(static_cast<int>(ReportFormat::Html))
    ->Arg(static_cast<int>(ReportFormat::Json))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
