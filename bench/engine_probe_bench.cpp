// Probes per second and CPU time per probe, one thread, against loopback
// peers. "CPU" is the calling thread's CPU time per probe (the peer's work
// runs on its own thread and is not counted); items_per_second is wall-clock.
#include <benchmark/benchmark.h>

#include "bench/engine_loopback_peers.h"
#include "engine/posix_sensor.h"

namespace {

constexpr int kTimeout = 2000;

// Every check runs over IPv4 (arg 0, 127.0.0.1) and IPv6 (arg 1, ::1) side
// by side in one run, so that the two families' CPU per probe compare on the
// same machine under the same load.
const char* loopback(const benchmark::State& state) { return state.range(0) ? "::1" : "127.0.0.1"; }

// Runs probe(sensor) once per iteration; results other than available are
// counted, not fatal, so that a slow peer shows up in the figures.
template <typename Probe>
void measure(benchmark::State& state, Probe probe)
{
    PosixSensor sensor;
    std::int64_t failures = 0;
    for (auto _ : state) {
        const SensorResult r = probe(sensor);
        if (r.status != ProbeStatus::Available)
            ++failures;
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["not_available"] = static_cast<double>(failures);
}

void BM_Tcp(benchmark::State& state)
{
    BenchPeer peer(BenchPeer::Kind::TcpAcceptClose, state.range(0) != 0);
    measure(state, [&](PosixSensor& s) { return s.probeTcp(loopback(state), peer.port(), kTimeout); });
}

void BM_Udp(benchmark::State& state)
{
    BenchPeer peer(BenchPeer::Kind::UdpEcho, state.range(0) != 0);
    measure(state, [&](PosixSensor& s) { return s.probeUdp(loopback(state), peer.port(), kTimeout); });
}

void BM_Http(benchmark::State& state)
{
    BenchPeer peer(BenchPeer::Kind::HttpOk, state.range(0) != 0);
    measure(state, [&](PosixSensor& s) { return s.probeHttp(loopback(state), peer.port(), 200, kTimeout); });
}

void BM_Icmp(benchmark::State& state)
{
    measure(state, [&](PosixSensor& s) { return s.probeIcmp(loopback(state), kTimeout); });
}

// The same TCP check by name: what the bounded resolver's helper thread costs.
void BM_TcpByName(benchmark::State& state)
{
    BenchPeer peer(BenchPeer::Kind::TcpAcceptClose);
    measure(state, [&](PosixSensor& s) { return s.probeTcp("localhost", peer.port(), kTimeout); });
}

}  // namespace

BENCHMARK(BM_Tcp)->ArgName("ipv6")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpByName)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Udp)->ArgName("ipv6")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Http)->ArgName("ipv6")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Icmp)->ArgName("ipv6")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
