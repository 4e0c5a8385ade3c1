// Probes per second and CPU time per probe, one thread, against loopback
// peers. "CPU" is the calling thread's CPU time per probe (the peer's work
// runs on its own thread and is not counted); items_per_second is wall-clock.
#include <benchmark/benchmark.h>

#include "bench/engine_loopback_peers.h"
#include "engine/posix_sensor.h"

namespace {

constexpr int kTimeout = 2000;

void countFailures(benchmark::State& state, const SensorResult& r, std::int64_t& failures)
{
    if (r.status != ProbeStatus::Available)
        ++failures;
    benchmark::DoNotOptimize(r);
    (void)state;
}

void finish(benchmark::State& state, std::int64_t failures)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["not_available"] = static_cast<double>(failures);
}

void BM_Tcp(benchmark::State& state)
{
    PosixSensor sensor;
    BenchPeer peer(BenchPeer::Kind::TcpAcceptClose);
    std::int64_t failures = 0;
    for (auto _ : state)
        countFailures(state, sensor.probeTcp("127.0.0.1", peer.port(), kTimeout), failures);
    finish(state, failures);
}

void BM_Udp(benchmark::State& state)
{
    PosixSensor sensor;
    BenchPeer peer(BenchPeer::Kind::UdpEcho);
    std::int64_t failures = 0;
    for (auto _ : state)
        countFailures(state, sensor.probeUdp("127.0.0.1", peer.port(), kTimeout), failures);
    finish(state, failures);
}

void BM_Http(benchmark::State& state)
{
    PosixSensor sensor;
    BenchPeer peer(BenchPeer::Kind::HttpOk);
    std::int64_t failures = 0;
    for (auto _ : state)
        countFailures(state, sensor.probeHttp("127.0.0.1", peer.port(), 200, kTimeout), failures);
    finish(state, failures);
}

void BM_Icmp(benchmark::State& state)
{
    PosixSensor sensor;
    std::int64_t failures = 0;
    for (auto _ : state)
        countFailures(state, sensor.probeIcmp("127.0.0.1", kTimeout), failures);
    finish(state, failures);
}

// The same TCP check by name: what the bounded resolver's helper thread costs.
void BM_TcpByName(benchmark::State& state)
{
    PosixSensor sensor;
    BenchPeer peer(BenchPeer::Kind::TcpAcceptClose);
    std::int64_t failures = 0;
    for (auto _ : state)
        countFailures(state, sensor.probeTcp("localhost", peer.port(), kTimeout), failures);
    finish(state, failures);
}

}  // namespace

BENCHMARK(BM_Tcp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpByName)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Udp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Http)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Icmp)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
