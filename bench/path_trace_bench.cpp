// Path traces through a chain of router namespaces (client, three routers,
// host; root only): the time and probes of one trace to a host four hops
// away, and of one that stops at a link that drops everything. Run:
//   build-release/bench/path_trace_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <future>
#include <memory>

#include "engine/path_tracer.h"
#include "engine/probe_reactor.h"
#include "tests/support/net_router_chain.h"

namespace {

void traceThroughChain(benchmark::State& state, bool dropThirdLink)
{
    if (!net_test::RouterChain::unavailableReason().empty()) {
        state.SkipWithError("needs root and the ip and nft commands");
        return;
    }
    net_test::RouterChain chain;
    chain.allowPingSocketsInClient(true);
    if (dropThirdLink)
        chain.dropLink(3);
    double probes = 0;
    double hops = 0;
    for (auto _ : state) {
        TraceResult result;
        chain.inClient([&] {
            ProbeReactor reactor(nullptr, 16);
            // Every round may trace the same host again.
            PathTracer tracer(reactor, PathTracer::Limits{4, std::chrono::seconds(0), 16});
            std::promise<TraceResult> answer;
            tracer.trace(net_test::RouterChain::hostAddress(), AF_UNSPEC, TraceReason::OnDemand,
                         [&](TraceResult r) { answer.set_value(std::move(r)); });
            result = answer.get_future().get();
        });
        probes += result.probes;
        hops += static_cast<double>(result.hops.size());
        state.SetIterationTime(std::chrono::duration<double>(result.duration).count());
    }
    state.counters["probes_per_trace"] = benchmark::Counter(probes / static_cast<double>(state.iterations()));
    state.counters["hops"] = benchmark::Counter(hops / static_cast<double>(state.iterations()));
}

void BM_TraceReachesHostFourHopsAway(benchmark::State& state) { traceThroughChain(state, false); }
void BM_TraceStopsAtADroppingThirdLink(benchmark::State& state) { traceThroughChain(state, true); }

BENCHMARK(BM_TraceReachesHostFourHopsAway)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TraceStopsAtADroppingThirdLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
