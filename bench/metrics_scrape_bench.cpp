// What one scrape of 10,000 services costs: rendering in each format, and a
// whole GET /metrics over loopback (snapshot, rendering, sending, reading),
// with the bytes sent and the process CPU time per scrape.
// Goal: well within 100 ms per scrape, so a 5 s scrape interval never waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "core/unique_fd.h"
#include "engine/metrics_book.h"
#include "engine/metrics_endpoint.h"
#include "engine/metrics_format.h"

namespace {

constexpr int kServices = 10000;

// 1,000 hosts of 10 services each, as a large installation looks.
MetricsBook& book()
{
    static MetricsBook book("rack-7.example", "tellurivaned", "1.0.0");
    static const bool filled = [] {
        MetricsBook& b = book;
        for (int i = 0; i < kServices; ++i) {
            ScanResult r;
            r.hostname = "host-" + std::to_string(i / 10) + ".dc1.example.net";
            const int k = i % 10;
            r.svc_name = k == 0 ? "Ping" : k < 4 ? "HTTPS " + std::to_string(k) : "TCP " + std::to_string(k);
            r.protocol = k == 0 ? Protocol::ICMP : k < 4 ? Protocol::HTTPS : Protocol::TCP;
            r.port = static_cast<std::uint16_t>(k == 0 ? 0 : k < 4 ? 443 + k : 8000 + k);
            r.status = i % 13 == 0 ? ProbeStatus::Timeout : ProbeStatus::Available;
            r.latency_us = r.status == ProbeStatus::Available ? 1000 + i : -1;
            r.details = r.protocol == Protocol::HTTPS ? "HTTP:200" : "";
            r.tls_not_after = r.protocol == Protocol::HTTPS ? "2027-03-01 12:00:00 UTC" : "";
            r.scanned_at = 1'765'000'000;
            b.seed({{r.hostname, r.svc_name, 100000 + i, 10, 3, 1}});
            b.record(r);
        }
        return true;
    }();
    (void)filled;
    return book;
}

double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_Render(benchmark::State& state)
{
    const auto format = static_cast<MetricsFormat>(state.range(0));
    const MetricsSnapshot snapshot = book().snapshot();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = renderMetrics(snapshot, format);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(format == MetricsFormat::OpenMetrics ? "openmetrics" : "text 0.0.4");
}
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Scrape(benchmark::State& state)
{
    const bool openMetrics = state.range(0) == 1;
    auto started = MetricsEndpoint::start("127.0.0.1:0", [] { return book().snapshot(); });
    auto& endpoint = std::get<std::unique_ptr<MetricsEndpoint>>(started);
    const std::string request = std::string("GET /metrics HTTP/1.1\r\nHost: x\r\n") +
                                (openMetrics ? "Accept: application/openmetrics-text;version=1.0.0\r\n" : "") + "\r\n";
    std::size_t bytes = 0;
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(endpoint->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[1 << 16];
        bytes = 0;
        for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
            bytes += static_cast<std::size_t>(n);
    }
    // Both ends run in this process: the figure is the server's and the
    // reader's CPU together, an upper bound of what the watcher spends.
    state.counters["cpu_ms_per_scrape"] =
        (cpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(openMetrics ? "openmetrics" : "text 0.0.4");
}
BENCHMARK(BM_Scrape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
