// Time to add 1,000 pasted hosts: parsing the list, resolving every name
// through the system resolver against a name server on loopback (in a test
// namespace, so no query leaves the machine), and storing the targets in one
// transaction. Needs root for the namespace; prints why it skips otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "model/host_list_parser.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"
#include "ui/host_batch_resolver.h"

namespace {

constexpr int kHosts = 1000;

std::string pastedList()
{
    std::string text = "# bench hosts\n";
    for (int i = 0; i < kHosts; ++i)
        text += "host" + std::to_string(i) + ".bench.test" + (i % 4 == 3 ? "\n" : ", ");
    return text;
}

void BM_AddPastedHosts(benchmark::State& state)
{
    const std::string why = net_test::TestNetwork::unavailableReason();
    if (!why.empty() || net_test::TestDnsServer::systemNameServer().empty()) {
        state.SkipWithError(("no test namespace: " + why).c_str());
        return;
    }
    net_test::TestNetwork network;
    net_test::TestDnsServer dns(network);
    const std::string text = pastedList();
    const auto dir = std::filesystem::temp_directory_path() / "tv_batch_bench";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto db = std::make_shared<DatabaseManager>();
        db->open((dir / ("b" + std::to_string(round++) + ".db")).string());
        db->initSchema();
        TargetStore store(db);
        state.ResumeTiming();

        const HostList list = parseHostList(text);
        std::vector<std::string> hosts;
        for (const auto& entry : list.hosts)
            hosts.push_back(entry.host);
        std::vector<std::optional<std::string>> answers;
        // The lookups run on threads started inside the namespace.
        network.inClient([&] {
            HostBatchResolver resolver(hosts, HostBatchResolver::systemLookup());
            while (!resolver.finished())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answers = resolver.results();
        });
        std::vector<Target> targets;
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            if (!answers[i])
                continue;
            Target t;
            t.hostname = hosts[i];
            t.ipAddress = *answers[i];
            t.services = {Service("ICMP Ping", Protocol::ICMP, 0)};
            targets.push_back(std::move(t));
        }
        if (store.addTargets(targets) != TargetStore::Change::Made || targets.size() != static_cast<std::size_t>(kHosts))
            state.SkipWithError("not every host was added");

        state.PauseTiming();
        db->close();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    state.counters["hosts"] = kHosts;
    state.counters["queries"] = dns.queries();
}
BENCHMARK(BM_AddPastedHosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
