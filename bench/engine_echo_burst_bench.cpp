// 2,000 loopback hosts (127.0.x.y) pinged in one pass through the event
// loop, next to `fping -e` on the same hosts in the same run. Counters:
//   timeouts, median_ms, p99_ms               ours (latency in whole ms, as stored)
//   fping_timeouts, fping_median_ms, fping_p99_ms
//                                             fping -e -r 0 -t 3000 -i 1 (no retries,
//                                             the same timeout); -1 when fping is missing
// Argument 0: the receive buffer capped as the stock kernel caps it
// (net.core.rmem_max 212,992); 1: this machine's own limit; 2: the stock cap
// while `ping -f 127.0.0.1` floods loopback (both passes; skipped without ping).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/icmp_echo_hub.h"
#include "engine/posix_sensor.h"
#include "engine/probe_carrier.h"
#include "engine/probe_request.h"

namespace {

constexpr int kHosts = 2000;
constexpr int kTimeoutMs = 3000;
constexpr int kStockReceiveBuffer = 212992;

std::string host(int i)
{
    return "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// A value of -1 marks a figure that was not measured: fpingPass returns these defaults when fping
// is missing, and figuresOf keeps median and p99 at -1 when there are no latencies.
struct Figures {
    double timeouts = -1;
    double median = -1;
    double p99 = -1;
};

// Sorts its own copy of the latencies. The median is element size/2, the upper one for an even
// count; p99 is index size*99/100 clamped to the last element, so 2000 values give index 1980 and
// one value gives index 0.
Figures figuresOf(std::vector<double> latencies, int timeouts)
{
    Figures f;
    f.timeouts = timeouts;
    if (latencies.empty())
        return f;
    std::sort(latencies.begin(), latencies.end());
    f.median = latencies[latencies.size() / 2];
    f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return f;
}

Figures ourPass(Sensor& sensor)
{
    auto carrier = sensor.carrier(4096);
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<double> latencies;
    int timeouts = 0, done = 0;
    // Every probe is started before any waiting, so all kHosts requests are in flight together.
    for (int i = 0; i < kHosts; ++i) {
        ProbeRequest r;
        r.host = host(i);
        r.protocol = Protocol::ICMP;
        r.timeoutMs = kTimeoutMs;
        carrier->start(r, [&](SensorResult result) {
            // The mutex guards the counters that the waiting thread reads; any status other than
            // Available counts as a timeout.
            std::lock_guard lock(mutex);
            if (result.status == ProbeStatus::Available)
                latencies.push_back(static_cast<double>(result.latency));
            else
                ++timeouts;
            ++done;
            finished.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    // The predicate returns at once if the last callback already ran, and the wait keeps the
    // locals captured by reference alive until done reaches kHosts.
    finished.wait(lock, [&] { return done == kHosts; });
    return figuresOf(latencies, timeouts);
}

// "127.0.0.1 is alive (0.05 ms)" per answering host on stdout.
Figures fpingPass()
{
    if (std::system("command -v fping >/dev/null 2>&1") != 0)
        return {};
    const std::string list = "/tmp/tellurivane-echo-bench-hosts.txt";
    if (FILE* out = std::fopen(list.c_str(), "w")) {
        for (int i = 0; i < kHosts; ++i)
            std::fprintf(out, "%s\n", host(i).c_str());
        std::fclose(out);
    }
    FILE* pipe = ::popen(("fping -e -r 0 -i 1 -t " + std::to_string(kTimeoutMs) + " -f " + list + " 2>/dev/null").c_str(),
                         "r");
    std::vector<double> latencies;
    char line[256];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const auto open = text.find(" is alive (");
        double ms = 0;
        if (open != std::string::npos && std::sscanf(text.c_str() + open + 11, "%lf", &ms) == 1)
            latencies.push_back(ms);
    }
    if (pipe != nullptr)
        ::pclose(pipe);
    std::remove(list.c_str());
    // Every host without a parsed line counts as a timeout, so a failed popen gives 2000 timeouts
    // and a median of -1.
    return figuresOf(latencies, kHosts - static_cast<int>(latencies.size()));
}

// `ping -f` on loopback for at most 60 s, ended by the destructor.
class Flood {
public:
    Flood()
    {
        char* const argv[] = {const_cast<char*>("ping"), const_cast<char*>("-f"), const_cast<char*>("-q"),
                              const_cast<char*>("-w"), const_cast<char*>("60"),
                              const_cast<char*>("127.0.0.1"), nullptr};
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // posix_spawnp searches PATH; on failure pid_ stays -1, so running() is false and the
        // destructor signals nothing.
        if (::posix_spawnp(&pid_, "ping", &quiet, nullptr, argv, environ) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&quiet);
    }
    // Sends SIGTERM and then waitpid, so the child is reaped even if -w 60 has already ended it.
    ~Flood()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

void BM_TwoThousandLoopbackPingsInOnePass(benchmark::State& state)
{
    if (std::system("command -v fping >/dev/null 2>&1") != 0)
        state.SetLabel("fping missing (scripts/install-deps.sh bench): its counters are -1");
    std::optional<Flood> flood;
    // The flood lives until the function returns, so both our pass and the fping pass run under
    // it; the 300 ms sleep gives it time to get going.
    if (state.range(0) == 2) {
        flood.emplace();
        if (!flood->running()) {
            state.SkipWithError("ping is missing");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Argument 1 passes 0 and the others pass the stock cap; the value is back at 0 before fping
    // runs.
    IcmpEchoHub::setReceiveBufferCeiling(state.range(0) == 1 ? 0 : kStockReceiveBuffer);
    PosixSensor sensor;
    Figures ours;
    for (auto _ : state)
        ours = ourPass(sensor);
    IcmpEchoHub::setReceiveBufferCeiling(0);
    const Figures fping = fpingPass();
    state.counters["timeouts"] = ours.timeouts;
    state.counters["median_ms"] = ours.median;
    state.counters["p99_ms"] = ours.p99;
    state.counters["fping_timeouts"] = fping.timeouts;
    state.counters["fping_median_ms"] = fping.median;
    state.counters["fping_p99_ms"] = fping.p99;
}

}  // namespace

// One iteration per argument, since each iteration is a whole 2000-host pass.
BENCHMARK(BM_TwoThousandLoopbackPingsInOnePass)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
