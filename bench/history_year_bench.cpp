// A simulated year of monitoring with the default retention (30 days of
// detailed history): SERVICES services at the 60 s period, one day after the
// other, written in the batches the writer uses; after each day the history
// keeper runs as it would, with the simulated clock. Prints the file size as
// it settles, the time each pruning step held the database (goal: < 50 ms),
// and the size scaled to 1,500 services (the rows scale with the services;
// the per-row cost is what was measured here).
// Usage: history_year_bench [SERVICES=150] [DAYS=365] [DIR=/tmp]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/history_keeper.h"
#include "storage/database_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
// With the 60 s period, a day holds 1440 passes over every service.
constexpr std::int64_t kDay = 86400;
constexpr int kPeriod = 60;
constexpr std::int64_t kStart = 1'700'006'400;  // a midnight, UTC

// Adds the main file and its -wal file; -shm is left out, and a missing file adds 0.
std::int64_t fileBytes(const std::string& path)
{
    std::int64_t total = 0;
    for (const char* suffix : {"", "-wal"}) {
        struct stat st {};
        if (::stat((path + suffix).c_str(), &st) == 0)
            total += st.st_size;
    }
    return total;
}

// The result depends only on service and counter n: service % 5 picks one of five kinds and
// service / 5 the host, so services 5 to 9 share host-1. A result is down when (n * 2654435761) %
// 1000 falls below 20, otherwise its latency is 1 to 90; n=0 gives 0, so the first result is a
// Timeout with latency -1.
ScanResult result(int service, std::int64_t at, std::uint64_t n)
{
    ScanResult r;
    r.hostname = "host-" + std::to_string(service / 5) + ".site.example";
    static const char* names[] = {"ICMP Ping", "SSH", "HTTPS Probe", "DNS", "SMTP"};
    static const Protocol protocols[] = {Protocol::ICMP, Protocol::TCP, Protocol::HTTPS, Protocol::UDP, Protocol::TCP};
    static const std::uint16_t ports[] = {0, 22, 443, 53, 25};
    r.svc_name = names[service % 5];
    r.protocol = protocols[service % 5];
    r.port = ports[service % 5];
    const bool down = (n * 2654435761u) % 1000 < 20;
    r.status = down ? ProbeStatus::Timeout : ProbeStatus::Available;
    r.latency_ms = down ? -1 : static_cast<std::int64_t>(1 + (n * 40503u) % 90);
    r.scanned_at = at;
    // Details are set only on HTTPS results that answered.
    if (r.protocol == Protocol::HTTPS && !down)
        r.details = "HTTP:200";
    return r;
}

// Returns the first three fields of /proc/loadavg; when the file is unreadable, it yields two
// spaces.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv)
{
    const int services = argc > 1 ? std::atoi(argv[1]) : 150;
    const int days = argc > 2 ? std::atoi(argv[2]) : 365;
    const std::string dir = argc > 3 ? argv[3] : "/tmp";
    // The pid in the name keeps parallel runs apart; leftovers, -shm included, are removed first.
    const std::string path = dir + "/tv_year_bench_" + std::to_string(::getpid()) + ".db";
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);

    auto db = std::make_shared<DatabaseManager>();
    if (!db->open(path) || !db->initSchema()) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::int64_t now = kStart;
    HistoryKeeper::Limits limits;
    // Zero delays let each step() run at once instead of waiting.
    limits.firstRunAfter = std::chrono::milliseconds(0);
    limits.interval = std::chrono::milliseconds(0);
    limits.pause = std::chrono::milliseconds(0);
    // Thirty days are kept; the clock lambda reads now by reference, so the keeper sees simulated
    // time.
    HistoryKeeper keeper(db, [] { return 30; }, [&] { return now; }, [] { return true; }, limits);

    std::printf("history_year_bench: %d services at %d s for %d days, 30 days kept, in %s; load %s\n", services,
                kPeriod, days, dir.c_str(), loadAverage().c_str());
    std::printf("%6s %14s %12s %10s %12s %12s\n", "day", "rows written", "file MB", "steps", "median ms", "max ms");
    const int perDay = static_cast<int>(kDay / kPeriod);
    std::uint64_t n = 0;
    std::vector<double> allSteps;
    std::vector<ScanResult> batch;
    const auto began = Clock::now();
    for (int day = 0; day < days; ++day) {
        for (int pass = 0; pass < perDay; ++pass) {
            // day is promoted to 64 bits by kDay: day 1, pass 2 gives kStart + 86400 + 120.
            now = kStart + day * kDay + pass * kPeriod;
            for (int s = 0; s < services; ++s) {
                batch.push_back(result(s, now, n++));
                // At 150 services a day is 216,000 rows, which is 216 full batches, so the flush
                // after the day has nothing left at the default.
                if (batch.size() == 1000) {
                    db->saveScanResults(batch);
                    batch.clear();
                }
            }
        }
        if (!batch.empty()) {
            db->saveScanResults(batch);
            batch.clear();
        }
        // The keeper's run for this day: every step it takes, timed.
        std::vector<double> steps;
        // The do-while gives at least one step a day; steps reporting zero time are not recorded,
        // but the loop keeps going while busy().
        do {
            keeper.step();
            if (keeper.lastStepTime().count() > 0)
                steps.push_back(std::chrono::duration<double, std::milli>(keeper.lastStepTime()).count());
        } while (keeper.busy());
        allSteps.insert(allSteps.end(), steps.begin(), steps.end());
        std::sort(steps.begin(), steps.end());
        // Prints days 1 to 3, every 30th day, day 31 (the first past the 30 days kept) and the
        // last day.
        if (day < 3 || (day + 1) % 30 == 0 || day == 30 || day + 1 == days)
            std::printf("%6d %14llu %12.1f %10zu %12.2f %12.2f\n", day + 1, static_cast<unsigned long long>(n),
                        static_cast<double>(fileBytes(path)) / 1048576.0, steps.size(),
                        steps.empty() ? 0.0 : steps[steps.size() / 2], steps.empty() ? 0.0 : steps.back());
    }
    db->checkpoint();
    const std::int64_t bytes = fileBytes(path);
    std::sort(allSteps.begin(), allSteps.end());
    // Uses index q*size clamped to the last element: with 1000 steps, pct(0.99) is element 990.
    const auto pct = [&](double q) {
        return allSteps.empty() ? 0.0 : allSteps[std::min(allSteps.size() - 1, static_cast<std::size_t>(q * static_cast<double>(allSteps.size())))];
    };
    // Divides by the results inside the retention window: 30 * 1440 * 150 = 6,480,000 at the
    // defaults.
    std::printf("\nafter %d days: %.1f MB (%.1f bytes per result kept); %.1f s in all\n", days,
                static_cast<double>(bytes) / 1048576.0,
                static_cast<double>(bytes) / (30.0 * perDay * services),
                std::chrono::duration<double>(Clock::now() - began).count());
    // Scales linearly in services, with the per-row cost held fixed.
    std::printf("scaled to 1500 services: %.0f MB\n", static_cast<double>(bytes) * 1500.0 / services / 1048576.0);
    std::printf("pruning steps: %zu; lock held median %.2f ms, 99%% %.2f ms, max %.2f ms (goal < 50 ms)\n",
                allSteps.size(), pct(0.5), pct(0.99), allSteps.empty() ? 0.0 : allSteps.back());
    std::printf("load afterwards: %s\n", loadAverage().c_str());
    db->close();
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    return 0;
}
