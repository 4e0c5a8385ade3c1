// The latency our checks report for a loopback peer, next to what ping and
// curl report in the same run. Counters (all in ms):
//   reported_ms  mean latency our check reports (whole ms, as stored)
//   wall_ms      mean wall time of one check call
//   ping_ms      ping's average round trip (ping -c 20 -i 0.01 -q)
//   curl_ms      curl's median time_connect over 21 runs
// A tool that is missing leaves its counter at -1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/engine_loopback_peers.h"
#include "engine/posix_sensor.h"

namespace {

std::string capture(const std::string& command)
{
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[512];
    while (pipe && std::fgets(buf, sizeof buf, pipe))
        out += buf;
    if (pipe)
        ::pclose(pipe);
    return out;
}

double pingAverageMs()
{
    // "rtt min/avg/max/mdev = 0.021/0.034/0.070/0.012 ms"
    const std::string out = capture("ping -c 20 -i 0.01 -q 127.0.0.1");
    const auto eq = out.find("= ");
    double min = 0, avg = 0;
    if (eq == std::string::npos || std::sscanf(out.c_str() + eq + 2, "%lf/%lf", &min, &avg) != 2)
        return -1;
    return avg;
}

// Median, not mean: one curl process started late on a busy machine would
// otherwise dominate.
double curlConnectMs(std::uint16_t port)
{
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const std::string out = capture("curl --noproxy '*' -s -o /dev/null -w '%{time_connect}' http://127.0.0.1:" +
                                        std::to_string(port) + "/");
        double seconds = 0;
        if (std::sscanf(out.c_str(), "%lf", &seconds) != 1)
            return -1;
        ms.push_back(seconds * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

template <class Probe>
void measure(benchmark::State& state, Probe probe)
{
    double reported = 0, wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const SensorResult r = probe();
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        reported += static_cast<double>(r.latency);
    }
    state.counters["reported_ms"] = reported / static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wall / static_cast<double>(state.iterations());
}

void BM_IcmpLatencyVsPing(benchmark::State& state)
{
    PosixSensor sensor;
    measure(state, [&] { return sensor.probeIcmp("127.0.0.1", 2000); });
    state.counters["ping_ms"] = pingAverageMs();
}

void BM_TcpLatencyVsCurl(benchmark::State& state)
{
    PosixSensor sensor;
    BenchPeer peer(BenchPeer::Kind::HttpOk);
    measure(state, [&] { return sensor.probeTcp("127.0.0.1", peer.port(), 2000); });
    state.counters["curl_ms"] = curlConnectMs(peer.port());
}

void BM_HttpLatencyVsCurl(benchmark::State& state)
{
    PosixSensor sensor;
    BenchPeer peer(BenchPeer::Kind::HttpOk);
    measure(state, [&] { return sensor.probeHttp("127.0.0.1", peer.port(), 200, 2000); });
    state.counters["curl_ms"] = curlConnectMs(peer.port());
}

}  // namespace

BENCHMARK(BM_IcmpLatencyVsPing)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpLatencyVsCurl)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpLatencyVsCurl)->Iterations(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
