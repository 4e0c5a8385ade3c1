// Passes over names behind a slow or a dead zone, through the event loop as
// the scheduler runs them, against a name server in a test namespace (root
// needed; skipped otherwise). Every name points at a peer that refuses the
// port, so a check that resolved its name reads refused, one that did not
// reads error. Counters:
//   resolved, unresolved   (slow zone) checks whose name resolved, or not;
//                          goal: all 800 resolved
//   good_resolved          (dead + good) good names resolved; goal: all 10
//   dead_error             (dead + good) dead names read error; goal: all 40
//   pass_s                 wall time of the whole pass
//   good_done_s            (dead + good) time until the last good check ended
//   queries                queries the name server received (A and AAAA)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/posix_sensor.h"
#include "engine/probe_carrier.h"
#include "engine/probe_request.h"
#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"

using namespace net_test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct Pass {
    std::vector<SensorResult> results;
    std::vector<double> endedAfterS;  // per check, from the start of the pass
    double passS = 0;
};

Pass runPass(ProbeCarrier& carrier, const std::vector<std::string>& hosts, int timeoutMs)
{
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t done = 0;
    Pass pass;
    pass.results.resize(hosts.size());
    pass.endedAfterS.resize(hosts.size());
    const auto start = Clock::now();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        ProbeRequest r;
        r.host = hosts[i];
        r.protocol = Protocol::TCP;
        r.port = 9;
        r.timeoutMs = timeoutMs;
        carrier.start(r, [&, i](SensorResult result) {
            std::lock_guard lock(mutex);
            pass.results[i] = std::move(result);
            pass.endedAfterS[i] = std::chrono::duration<double>(Clock::now() - start).count();
            if (++done == hosts.size())
                allDone.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    allDone.wait(lock, [&] { return done == hosts.size(); });
    pass.passS = std::chrono::duration<double>(Clock::now() - start).count();
    return pass;
}

bool resolved(const SensorResult& r) { return r.status == ProbeStatus::Refused && r.address == TestDnsServer::kAnswer; }

// A namespace pair with the name server; nothing when namespaces cannot be made.
struct Setup {
    std::unique_ptr<TestNetwork> network;
    std::unique_ptr<TestDnsServer> dns;
    PosixSensor sensor;
    std::unique_ptr<ProbeCarrier> carrier;

    bool make(benchmark::State& state)
    {
        const std::string why = TestNetwork::unavailableReason();
        if (!why.empty() || TestDnsServer::systemNameServer().empty()) {
            state.SkipWithError(("needs network namespaces: " + why).c_str());
            return false;
        }
        network = std::make_unique<TestNetwork>();
        network->execInClient(std::string("ping -c 1 -W 2 ") + TestNetwork::kPeerAddress);
        dns = std::make_unique<TestDnsServer>(*network);
        dns->setZoneDelay("dead.test", -1ms);
        dns->setZoneDelay("slow.test", 300ms);
        dns->setZoneDelay("fast.test", 0ms);
        network->inClient([&] { carrier = sensor.carrier(4096); });
        return true;
    }
};

// 800 names, each answered after 300 ms, checked with a 5 s timeout.
void BM_SlowZone800Names(benchmark::State& state)
{
    Setup setup;
    if (!setup.make(state))
        return;
    std::vector<std::string> hosts;
    for (int i = 0; i < 800; ++i)
        hosts.push_back("host" + std::to_string(i) + ".slow.test");
    Pass pass;
    for (auto _ : state)
        pass = runPass(*setup.carrier, hosts, 5000);
    int ok = 0;
    for (const auto& r : pass.results)
        ok += resolved(r);
    state.counters["resolved"] = ok;
    state.counters["unresolved"] = static_cast<double>(hosts.size()) - ok;
    state.counters["pass_s"] = pass.passS;
    state.counters["queries"] = setup.dns->queries();
}

// 40 names of a zone whose server never answers, then 10 it answers at once,
// checked with a 5 s timeout.
void BM_DeadZone40Good10(benchmark::State& state)
{
    Setup setup;
    if (!setup.make(state))
        return;
    std::vector<std::string> hosts;
    for (int i = 0; i < 40; ++i)
        hosts.push_back("host" + std::to_string(i) + ".dead.test");
    for (int i = 0; i < 10; ++i)
        hosts.push_back("host" + std::to_string(i) + ".fast.test");
    Pass pass;
    for (auto _ : state)
        pass = runPass(*setup.carrier, hosts, 5000);
    int good = 0, deadError = 0;
    double goodDone = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i < 40) {
            deadError += pass.results[i].status == ProbeStatus::Error;
            continue;
        }
        good += resolved(pass.results[i]);
        goodDone = std::max(goodDone, pass.endedAfterS[i]);
    }
    state.counters["good_resolved"] = good;
    state.counters["dead_error"] = deadError;
    state.counters["pass_s"] = pass.passS;
    state.counters["good_done_s"] = goodDone;
    state.counters["queries"] = setup.dns->queries();
}

}  // namespace

BENCHMARK(BM_SlowZone800Names)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DeadZone40Good10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
