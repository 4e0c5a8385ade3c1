// The real scheduler and probe engine, pass after pass for a long time,
// against 2,000 services in network namespaces of the bench's own (root
// needed), recording into a database file:
//
//   answering   250 hosts 127.1.x.y x 4 services (two TCP ports, HTTP, UDP
//               echo) = 1,000, served by one epoll thread in the namespace
//   refusing    100 hosts 127.2.x.y x 4 TCP ports nobody listens on = 400
//   silent      400 hosts in a range that drops everything, 1 TCP each
//   slow DNS    200 names that the namespace's name server answers after
//               300 ms (then refused by the peer), 1 TCP each
//
// Each pass is started at once after the one before has delivered. Per
// pass: every service has exactly one result (none missing, none twice);
// the process's descriptors and threads are counted after it. At the end:
// outcomes by kind, the latency of the loopback answers (median and 99th
// percentile, as recorded: whole milliseconds), and the descriptor and
// thread counts over the run (goal: flat; latency median < 1 ms, 99th
// percentile < 5 ms). Exits 1 when a result was missing or the counts grew.
//
// Usage: scheduler_soak_bench [SECONDS]   (default 600; 30 is a smoke run)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/init.h>

#include "core/app_config.h"
#include "engine/scan_scheduler.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnsweringHosts = 250;
constexpr int kRefusingHosts = 100;
constexpr int kSilentHosts = 400;
constexpr int kSlowNames = 200;
// 250 * 4 + 100 * 4 + 400 + 200 gives 2,000, the exact number of distinct results each pass must
// return.
constexpr int kServices = kAnsweringHosts * 4 + kRefusingHosts * 4 + kSilentHosts + kSlowNames;
// Used for every probe; the silent hosts drop everything, so their probes can only end by this
// timeout.
constexpr int kTimeoutMs = 2000;
constexpr auto kDnsDelay = std::chrono::milliseconds(300);
constexpr std::uint16_t kSlowPort = 9;  // nothing listens there on the peer: refused

std::string address(int net, int h)
{
    return "127." + std::to_string(net) + "." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
}

// rfind with position 0 matches only at the start of the name. Any host under none of the three
// prefixes, as the slow names are, counts as slow DNS.
std::string kindOf(const std::string& host)
{
    if (host.rfind("127.1.", 0) == 0)
        return "answering";
    if (host.rfind("127.2.", 0) == 0)
        return "refusing";
    if (host.rfind("10.78.", 0) == 0)
        return "silent";
    return "slow DNS";
}

// Serves the answering services on every local address of the namespace, on
// one epoll thread: two ports that accept and close, an HTTP server that
// answers 200 once the request is in, and a UDP echo.
class Servers {
public:
    // Binds four sockets to the any address with port 0: indices 0 and 1 accept and close, 2
    // serves HTTP and 3 is the UDP echo. Each listener's epoll data is kListener plus its index,
    // so serve can tell listeners from connections.
    Servers()
    {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < 4; ++i) {
            const int type = i == 3 ? SOCK_DGRAM : SOCK_STREAM;
            const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
                (type == SOCK_STREAM && ::listen(fd, 4096) != 0))
                throw std::runtime_error("cannot listen");
            const int on = 1;
            // IP_PKTINFO makes recvmsg report each datagram's destination address, which
            // echoDatagrams needs for its reply.
            if (type == SOCK_DGRAM)
                ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
            socklen_t length = sizeof any;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
            ports_[i] = ntohs(any.sin_port);
            fds_[i] = fd;
            watch(fd, kListener + static_cast<std::uint64_t>(i));
        }
        thread_ = std::thread([this] { serve(); });
    }
    // Joins the serve thread before closing the HTTP connections still open and the listeners.
    ~Servers()
    {
        stop_ = true;
        thread_.join();
        for (auto& [fd, request] : http_)
            ::close(fd);
        for (const int fd : fds_)
            ::close(fd);
        ::close(epoll_);
    }
    std::uint16_t tcp(int i) const { return ports_[i]; }
    std::uint16_t http() const { return ports_[2]; }
    std::uint16_t udp() const { return ports_[3]; }

private:
    // A connection's epoll data is its own descriptor. A descriptor is an int and so always stays
    // below 2^40, which means any value at or above this marks a listener.
    static constexpr std::uint64_t kListener = 1ull << 40;

    void watch(int fd, std::uint64_t data)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = data;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }

    // Each event is a listener (accept, or echo for UDP) or an HTTP connection. A connection's
    // bytes are collected in http_ until the blank line that ends the headers arrives; then it is
    // answered and closed.
    void serve()
    {
        static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        epoll_event events[64];
        char buffer[4096];
        while (!stop_) {
            // The 50 ms timeout bounds how long the destructor waits for stop_ to be seen.
            const int n = ::epoll_wait(epoll_, events, 64, 50);
            for (int e = 0; e < n; ++e) {
                const std::uint64_t data = events[e].data.u64;
                if (data >= kListener) {
                    const int i = static_cast<int>(data - kListener);
                    if (i == 3) {
                        echoDatagrams(buffer, sizeof buffer);
                        continue;
                    }
                    // Drains the accept queue until accept4 fails. Connections are made
                    // non-blocking, so recv returns EAGAIN rather than blocking the only serving
                    // thread.
                    for (int c; (c = ::accept4(fds_[i], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                        if (i == 2) {
                            // Creates an empty request buffer for the new connection before it is
                            // watched.
                            http_[c];
                            watch(c, static_cast<std::uint64_t>(c));
                        } else {
                            ::close(c);
                        }
                    }
                    continue;
                }
                const int c = static_cast<int>(data);
                // operator[] finds the buffer made at accept time for this connection.
                std::string& request = http_[c];
                const ssize_t got = ::recv(c, buffer, sizeof buffer, 0);
                if (got > 0)
                    request.append(buffer, static_cast<std::size_t>(got));
                // Ends the connection when the peer closes (0), on an error other than EAGAIN, or
                // once the request holds the header terminator. The 200 answer goes out only if
                // this read brought data, so a peer that closed gets none. MSG_NOSIGNAL stops a
                // gone peer from raising SIGPIPE.
                if (got == 0 || (got < 0 && errno != EAGAIN) || request.find("\r\n\r\n") != std::string::npos) {
                    if (got > 0)
                        ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
                    ::close(c);
                    // Erasing after the close keeps http_ limited to open connections, which the
                    // destructor then closes.
                    http_.erase(c);
                }
            }
        }
    }

    // Each answer leaves from the address its request was sent to: the
    // probe's socket is connected and takes datagrams from there only.
    void echoDatagrams(char* buffer, std::size_t size)
    {
        // Repeats until recvmsg fails, which on this non-blocking socket means no datagram is
        // left.
        for (;;) {
            sockaddr_in from{};
            iovec data{buffer, size};
            // Sized and aligned for exactly one in_pktinfo control message.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(fds_[3], &message, 0);
            if (got < 0)
                return;
            // The reply is exactly the bytes received.
            data.iov_len = static_cast<std::size_t>(got);
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    // Makes the received destination the source for sendmsg, with interface 0 so
                    // routing picks the interface. The same msghdr, whose msg_name still holds the
                    // sender, carries the echo back.
                    info.ipi_spec_dst = info.ipi_addr;
                    info.ipi_ifindex = 0;
                    std::memcpy(CMSG_DATA(c), &info, sizeof info);
                }
            ::sendmsg(fds_[3], &message, 0);
        }
    }

    int epoll_ = -1;
    int fds_[4] = {-1, -1, -1, -1};
    std::uint16_t ports_[4] = {0, 0, 0, 0};
    std::map<int, std::string> http_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Notes each finished pass.
class PassSink : public wxEvtHandler {
public:
    // Only finish events are counted; owned deletes every event, counted or not.
    void QueueEvent(wxEvent* event) override
    {
        const std::unique_ptr<wxEvent> owned(event);
        if (owned->GetEventType() != EVT_SCAN_PASS_FINISHED)
            return;
        std::lock_guard lock(mutex_);
        ++passes_;
        signal_.notify_all();
    }
    // Returns false when no pass beyond after finishes within limit, leaving the caller to handle
    // the stall.
    bool waitForPass(int after, std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        return signal_.wait_for(lock, limit, [&] { return passes_ > after; });
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    int passes_ = 0;
};

// Counts directory entries; the soak uses it on /proc/self/fd for descriptors and on
// /proc/self/task for threads.
int entriesIn(const char* dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes rounded down.
long peakMegabytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Reads the first three fields of /proc/loadavg: the 1, 5 and 15 minute load averages.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Error, and any value outside the listed cases, returns "error".
const char* statusName(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return "available";
    case ProbeStatus::Timeout: return "timeout";
    case ProbeStatus::Refused: return "refused";
    case ProbeStatus::Error: break;
    }
    return "error";
}

// Sorts v in place and returns the element at floor(p * size), clamped to the last. With 200
// values, p 0.99 gives index 198, and p 1.0 gives 200, clamped to 199, the maximum. An empty
// vector returns -1.
double percentile(std::vector<std::int64_t>& v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))]);
}

struct Series {
    // first stays -1 until the first add, and low starts at 2^30, so any real count replaces it.
    int first = -1, low = 1 << 30, high = 0, last = 0;
    void add(int v)
    {
        if (first < 0)
            first = v;
        low = std::min(low, v);
        high = std::max(high, v);
        last = v;
    }
};

// Builds the targets in the order answering, refusing, silent, slow names; the refusing hosts use
// ports 1 to 4.
std::vector<Target> soakTargets(const Servers& servers)
{
    std::vector<Target> targets;
    for (int h = 0; h < kAnsweringHosts; ++h) {
        Target t;
        t.hostname = address(1, h);
        t.services = {Service("tcp a", Protocol::TCP, servers.tcp(0)), Service("tcp b", Protocol::TCP, servers.tcp(1)),
                      Service("http", Protocol::HTTP, servers.http()), Service("udp", Protocol::UDP, servers.udp())};
        targets.push_back(std::move(t));
    }
    for (int h = 0; h < kRefusingHosts; ++h) {
        Target t;
        t.hostname = address(2, h);
        for (int p = 0; p < 4; ++p)
            t.services.emplace_back("closed " + std::to_string(p), Protocol::TCP, static_cast<std::uint16_t>(1 + p));
        targets.push_back(std::move(t));
    }
    for (int h = 0; h < kSilentHosts; ++h) {
        Target t;
        t.hostname = "10.78." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
        t.services = {Service("tcp", Protocol::TCP, 80)};
        targets.push_back(std::move(t));
    }
    for (int h = 0; h < kSlowNames; ++h) {
        Target t;
        t.hostname = "host" + std::to_string(h) + ".slow.soak.test";
        t.services = {Service("tcp", Protocol::TCP, kSlowPort)};
        targets.push_back(std::move(t));
    }
    return targets;
}

int soak(int seconds, const std::string& dir, net_test::TestDnsServer& dns)
{
    // Set before anything probes, so every slow name's lookup waits the full delay.
    dns.setDelay(kDnsDelay);
    Servers servers;
    auto targets = std::make_shared<TargetStore>();
    // Any result other than Change::Made throws before the scheduler exists.
    if (targets->addTargets(soakTargets(servers)) != TargetStore::Change::Made)
        throw std::runtime_error("cannot add the targets");

    auto database = std::make_shared<DatabaseManager>();
    if (!database->open(dir + "/soak.db") || !database->initSchema())
        throw std::runtime_error("cannot open the database");
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir + "/soak.conf"));
    PassSink sink;
    ScanScheduler scheduler(settings, targets, database, &sink);
    scheduler.setProbeTimeoutMs(kTimeoutMs);

    std::map<std::string, std::map<std::string, int>> outcomes;  // kind -> status -> count
    std::map<Protocol, std::vector<std::int64_t>> latencies;     // answering services
    Series descriptors, threads;
    int passes = 0, incomplete = 0, stalled = 0;
    double slowestPass = 0;
    // The deadline is checked only between passes, so a run can last up to one pass past seconds.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    scheduler.start();
    while (Clock::now() < end) {
        const auto started = Clock::now();
        // The first pass starts by itself after start; each later pass is requested right after
        // the previous pass's results are taken.
        if (passes > 0)
            scheduler.requestScanNow();
        // passes is the count already handled, so this waits for the next finish. A stall of 60 s
        // ends the run and makes the exit status 1.
        if (!sink.waitForPass(passes, std::chrono::seconds(60))) {
            ++stalled;
            std::printf("pass %d did not finish within 60 s\n", passes + 1);
            break;
        }
        ++passes;
        // Measured from before the request, so it includes the request, the pass and the wake-up.
        slowestPass = std::max(slowestPass, std::chrono::duration<double>(Clock::now() - started).count());
        const std::vector<ScanResult> results = scheduler.takeResults();
        std::map<std::string, int> seen;
        for (const ScanResult& r : results) {
            // Keyed by host and service name; each key must appear exactly once for the pass to be
            // whole.
            ++seen[r.hostname + "/" + r.svc_name];
            const std::string kind = kindOf(r.hostname);
            ++outcomes[kind][statusName(r.status)];
            // Only Available answers from the loopback servers go into the latency samples, in
            // whole milliseconds as recorded.
            if (kind == "answering" && r.status == ProbeStatus::Available)
                latencies[r.protocol].push_back(r.latency_ms);
        }
        // The distinct keys must number 2,000 and each must count 1. For example, 2,000 results
        // with one duplicate give 1,999 keys and fail.
        const bool whole = static_cast<int>(seen.size()) == kServices &&
                           std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s.second == 1; });
        if (!whole) {
            ++incomplete;
            std::printf("pass %d: %zu results for %zu services (of %d)\n", passes, results.size(), seen.size(),
                        kServices);
        }
        // The first pass opens what lasts (the writer, the resolver's threads).
        if (passes >= 2) {
            // Sampled after each pass from the second on, so each Series' first value comes from
            // pass 2.
            descriptors.add(entriesIn("/proc/self/fd"));
            threads.add(entriesIn("/proc/self/task"));
        }
        // Prints progress every tenth pass; elapsed time is seconds minus the time left.
        if (passes % 10 == 0)
            std::printf("pass %d: %.0f s in, descriptors %d, threads %d, load %s\n", passes,
                        seconds - std::chrono::duration<double>(end - Clock::now()).count(), descriptors.last,
                        threads.last, loadAverage().c_str());
    }
    // The scheduler stops before the database it writes into is closed.
    scheduler.stop();
    database->close();

    std::printf("\n%d passes of %d services (timeout %d ms, DNS delay %lld ms); slowest pass %.2f s\n", passes,
                kServices, kTimeoutMs, static_cast<long long>(kDnsDelay.count()), slowestPass);
    std::printf("passes with a result missing or twice: %d (goal 0)%s\n", incomplete,
                stalled ? "; a pass stalled" : "");
    std::printf("\n%-10s outcomes over all passes\n", "kind");
    for (const auto& [kind, statuses] : outcomes) {
        std::printf("%-10s", kind.c_str());
        for (const auto& [status, count] : statuses)
            std::printf(" %s %d", status.c_str(), count);
        std::printf("\n");
    }
    std::printf("\nlatency of loopback answers, ms as recorded (goal: median < 1, 99th percentile < 5)\n");
    std::vector<std::int64_t> all;
    // Each protocol's samples are appended to all before percentile sorts them in place.
    for (auto& [protocol, values] : latencies) {
        all.insert(all.end(), values.begin(), values.end());
        std::printf("%-6s n %7zu  median %4.0f  p99 %4.0f  max %4.0f\n", toString(protocol).c_str(), values.size(),
                    percentile(values, 0.5), percentile(values, 0.99), percentile(values, 1.0));
    }
    std::printf("%-6s n %7zu  median %4.0f  p99 %4.0f  max %4.0f\n", "all", all.size(), percentile(all, 0.5),
                percentile(all, 0.99), percentile(all, 1.0));
    std::printf("\nafter pass 2 .. last: descriptors first %d min %d max %d last %d; threads first %d min %d max %d "
                "last %d (goal: flat)\n",
                descriptors.first, descriptors.low, descriptors.high, descriptors.last, threads.first, threads.low,
                threads.high, threads.last);
    std::printf("peak resident memory %ld MB; load afterwards %s\n", peakMegabytes(), loadAverage().c_str());
    // A few descriptors come and go with the writer's and resolver's work.
    const bool flat = descriptors.last - descriptors.first <= 8 && threads.last - threads.first <= 4;
    // Exits 0 only when every pass was whole, none stalled, and from pass 2 to the last the
    // descriptors grew by at most 8 and the threads by at most 4.
    return incomplete == 0 && stalled == 0 && flat ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for a non-number. With 0 seconds the loop runs no pass, and the summary prints
    // with exit status 0.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    // Exit status 2 tells a missing environment apart from a failed soak (1).
    if (::geteuid() != 0 || !net_test::TestNetwork::unavailableReason().empty()) {
        std::fprintf(stderr, "scheduler_soak_bench needs root and network namespaces\n");
        return 2;
    }
    // Keeps the wx library initialized until main returns.
    wxInitializer wx;
    char pattern[] = "/tmp/tv_soak_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    std::printf("scheduler_soak_bench: %d s; %d cores; load %s\n", seconds,
                static_cast<int>(std::thread::hardware_concurrency()), loadAverage().c_str());
    int status = 0;
    {
        // The network and the DNS server live only in this scope, so they are torn down before the
        // temporary directory is removed.
        net_test::TestNetwork network;
        if (!network.addSilentRange("10.78.0.0/16"))
            throw std::runtime_error("cannot make the silent range");
        net_test::TestDnsServer dns(network);
        // Everything that probes is made inside the client namespace; its
        // threads stay there.
        network.inClient([&] { status = soak(seconds, dir, dns); });
    }
    std::filesystem::remove_all(dir);
    return status;
}
