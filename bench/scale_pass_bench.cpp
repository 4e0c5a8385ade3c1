// Whole passes of tellurivane-check --config --stats at the size of a big
// installation, in network namespaces of the bench's own (root needed):
//
//   loopback  2,000 hosts x 3 TCP services (6,000) on 127.x.y.z, answered by
//             listeners in the namespace; passes without and with a file
//             database, alternating, so that each pair runs side by side
//             (goal: database / without <= 1.2)
//   outage    2,000 hosts x 5 services (ICMP and four TCP ports, 10,000),
//             400 of the hosts at addresses that drop everything (every one
//             of their services times out after the default 5 s); goals:
//             pass <= 60 s, CPU per probe <= 40 us, peak memory < 150 MB
//   large     20,000 hosts x 5 TCP services (100,000), 4,000 of the hosts
//             (20 %) silent, recording into a file database; goals: pass
//             <= 30 s (the floor is 25 s: a silent host's five services
//             time out one after the other), CPU per probe <= 45 us, peak
//             memory < 200 MB
//
// The figures are tellurivane-check's own (--stats). The listeners and this
// program run beside it, so its CPU time is the checker's alone. Beside each
// outage pass, a bare sweep of the same 10,000 probes (one ICMP socket,
// non-blocking connects on epoll, nothing else: no scheduling, no results)
// gives the CPU per probe of the system calls themselves, in the same run.
// Usage: scale_pass_bench [ROUNDS] [loopback|outage|large|all] [CHECKER]
// (all: loopback and outage; large only when named)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/config_file.h"

namespace {

// The silent hosts are picked as every (kHosts / kSilentHosts)-th host, so 2,000 / 400 = 5 and
// 20,000 / 4,000 = 5: hosts 0, 5, 10 and so on are silent in both lists. kLargePorts is also the
// number of listeners opened, so it must be at least kPorts and the 3 loopback services.
constexpr int kHosts = 2000;
constexpr int kSilentHosts = 400;
constexpr int kPorts = 4;
constexpr int kLargeHosts = 20000;
constexpr int kLargeSilentHosts = 4000;
constexpr int kLargePorts = 5;

// Output is thrown away and only a zero exit status counts as success, which is all the namespace
// setup checks.
bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects everything the command writes to the pipe; if popen fails the result is empty, which
// runChecker then reports as a missing pass time.
std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The first three fields of /proc/loadavg (1, 5 and 15 minute load), printed before and after the
// runs so a busy machine shows in the figures.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// A client namespace with loopback up, and a peer behind a veth pair that
// owns 10.80.0.0/16 and drops everything sent there.
class Namespaces {
public:
    // Both names carry the pid, so two runs at once do not collide. Steps run in order and the
    // first failure deletes both namespaces before throwing, so nothing half-built stays behind.
    Namespaces()
    {
        const std::string id = std::to_string(::getpid());
        client_ = "tvbench" + id + "c";
        peer_ = "tvbench" + id + "p";
        const std::string a = "tvba" + id, b = "tvbb" + id;
        const std::vector<std::string> steps = {
            "ip netns add " + client_,
            "ip netns add " + peer_,
            "ip link add " + a + " netns " + client_ + " type veth peer name " + b + " netns " + peer_,
            "ip -n " + client_ + " addr add 10.79.0.1/24 dev " + a,
            "ip -n " + peer_ + " addr add 10.79.0.2/24 dev " + b,
            "ip -n " + client_ + " link set " + a + " up",
            "ip -n " + peer_ + " link set " + b + " up",
            "ip -n " + client_ + " link set lo up",
            "ip -n " + peer_ + " link set lo up",
            "ip -n " + peer_ + " addr add 10.80.0.0/16 dev lo",
            "ip netns exec " + peer_ + " nft add table inet tvbench",
            "ip netns exec " + peer_ +
                " nft 'add chain inet tvbench input { type filter hook input priority 0 ; policy accept ; }'",
            "ip netns exec " + peer_ + " nft add rule inet tvbench input ip daddr 10.80.0.0/16 drop",
            "ip -n " + client_ + " route add 10.80.0.0/16 via 10.79.0.2",
            // Room for thousands of connections at once, and ICMP datagram
            // sockets as an unprivileged user would have them.
            "ip netns exec " + client_ + " sysctl -qw net.core.somaxconn=65535",
            "ip netns exec " + client_ + " sysctl -qw net.ipv4.tcp_max_syn_backlog=65535",
            "ip netns exec " + client_ + " sysctl -qw net.ipv4.ping_group_range='0 2147483647'",
            "ip netns exec " + client_ + " ping -c 1 -W 2 10.79.0.2",
        };
        for (const auto& step : steps)
            if (!shell(step)) {
                cleanUp();
                throw std::runtime_error("namespace step failed: " + step);
            }
    }
    // Command results are ignored here, since there is nothing left to do if a delete fails.
    ~Namespaces() { cleanUp(); }

    const std::string& client() const { return client_; }

    /// Runs fn on a thread inside the client namespace (threads it makes stay there).
    void inClient(const std::function<void()>& fn) const
    {
        // setns changes only the calling thread, so a fresh thread enters the namespace through
        // the file ip netns add created, and the caller stays where it was. join blocks until fn
        // returns, so fn's references to the caller's locals stay valid.
        std::thread([&] {
            const int fd = ::open(("/run/netns/" + client_).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
                throw std::runtime_error("cannot enter " + client_);
            ::close(fd);
            fn();
        }).join();
    }

private:
    void cleanUp()
    {
        shell("ip netns del " + client_);
        shell("ip netns del " + peer_);
    }
    std::string client_, peer_;
};

// Listeners on every local address (inside the namespace only) that accept
// and close at once, on one epoll thread.
class Listeners {
public:
    // Built inside the client namespace so the sockets belong to it. Each listener binds the
    // wildcard address with port 0: the kernel picks a free port, read back with getsockname, and
    // any 127.x.y.z address in the namespace reaches it. The 65535 backlog relies on the somaxconn
    // raised by Namespaces.
    explicit Listeners(const Namespaces& ns)
    {
        ns.inClient([&] {
            epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
            for (int p = 0; p < kLargePorts; ++p) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in any{};
                any.sin_family = AF_INET;
                if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd, 65535) != 0)
                    throw std::runtime_error("cannot listen");
                socklen_t length = sizeof any;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
                // ports_[i] belongs to fds_[i]; the configs use indices 0..2, 0..3 or 0..4 of
                // these.
                ports_.push_back(ntohs(any.sin_port));
                fds_.push_back(fd);
                epoll_event watch{};
                watch.events = EPOLLIN;
                watch.data.fd = fd;
                ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch);
            }
            // Started from the thread inside the namespace, so the serving thread is in the
            // namespace too.
            thread_ = std::thread([this] { serve(); });
        });
    }
    // stop_ is seen within one 50 ms epoll_wait timeout; the join comes before the closes so serve
    // never waits on closed descriptors.
    ~Listeners()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            ::close(fd);
        ::close(epoll_);
    }
    std::uint16_t port(int i) const { return ports_[static_cast<std::size_t>(i)]; }

private:
    // Each ready listener is drained until accept4 fails (the listener is non-blocking), and every
    // connection is closed at once: the checker only needs the handshake to finish.
    void serve()
    {
        epoll_event events[16];
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events, 16, 50);
            for (int i = 0; i < n; ++i)
                for (int c; (c = ::accept4(events[i].data.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                    ::close(c);
        }
    }
    int epoll_ = -1;
    std::vector<int> fds_;
    std::vector<std::uint16_t> ports_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string loopbackHost(int h)
{
    return "127." + std::to_string(1 + h / 62500) + "." + std::to_string((h / 250) % 250) + "." +
           std::to_string(h % 250 + 1);
}

std::string silentHost(int h)
{
    return "10.80." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
}

// 2,000 hosts with 3 TCP services each, on listener ports 0 to 2: 6,000 services.
void writeLoopbackConfig(const std::string& path, const Listeners& listeners)
{
    std::vector<Target> targets;
    for (int h = 0; h < kHosts; ++h) {
        Target t;
        t.hostname = loopbackHost(h);
        for (int p = 0; p < 3; ++p)
            t.services.emplace_back("tcp" + std::to_string(p), Protocol::TCP, listeners.port(p));
        targets.push_back(std::move(t));
    }
    saveConfigFile(path, {}, targets);
}

// The silent hosts are spread through the list, as a site's would be.
void writeOutageConfig(const std::string& path, const Listeners& listeners)
{
    std::vector<Target> targets;
    int silent = 0;
    for (int h = 0; h < kHosts; ++h) {
        Target t;
        t.hostname = h % (kHosts / kSilentHosts) == 0 ? silentHost(silent++) : loopbackHost(h);
        t.services.emplace_back("ping", Protocol::ICMP, 0);
        for (int p = 0; p < kPorts; ++p)
            t.services.emplace_back("tcp" + std::to_string(p), Protocol::TCP, listeners.port(p));
        targets.push_back(std::move(t));
    }
    saveConfigFile(path, {}, targets);
}

// The same scheme at 20,000 hosts with five TCP services each, so silentHost runs up to 3999 and
// loopback addresses up to 127.1.79.250.
void writeLargeConfig(const std::string& path, const Listeners& listeners)
{
    std::vector<Target> targets;
    int silent = 0;
    for (int h = 0; h < kLargeHosts; ++h) {
        Target t;
        t.hostname = h % (kLargeHosts / kLargeSilentHosts) == 0 ? silentHost(silent++) : loopbackHost(h);
        for (int p = 0; p < kLargePorts; ++p)
            t.services.emplace_back("tcp" + std::to_string(p), Protocol::TCP, listeners.port(p));
        targets.push_back(std::move(t));
    }
    saveConfigFile(path, {}, targets);
}

// User plus system time of the calling process. In bareSweep it runs in the forked child, so the
// figure is the child's own.
double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The bare sweep, in a child process inside the client namespace: every
// probe of the outage pass at once, each ended by its answer or after 5 s.
// Returns the child's CPU microseconds per probe.
double bareSweep(const Namespaces& ns, const Listeners& listeners)
{
    // The pipe carries one double, the child's result, back to the parent.
    int result[2];
    if (::pipe(result) != 0)
        return -1;
    // The child must leave through _exit. Returning would carry on with main in the child, which
    // would then run its copies' cleanup: deleting the namespaces and stopping the listeners.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        const int nsFd = ::open(("/run/netns/" + ns.client()).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0)
            _exit(1);
        // Taken before the sockets are made, so their creation counts in the figure.
        const double before = cpuSeconds();
        const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        // An ICMP datagram socket, which the ping_group_range set by Namespaces permits.
        const int icmp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = icmp;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, icmp, &watch);
        // open counts connects still waiting for a result, and echoes counts echo requests with no
        // reply yet. silent mirrors writeOutageConfig's choice, so the same 10,000 addresses are
        // probed.
        int open = 0, echoes = 0, silent = 0;
        std::vector<int> pending;
        for (int h = 0; h < kHosts; ++h) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            const std::string host = h % (kHosts / kSilentHosts) == 0 ? silentHost(silent++) : loopbackHost(h);
            ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
            // 55 bytes: the given leading bytes, the high and low byte of the host index at
            // offsets 6 and 7, then zeros.
            unsigned char echo[8 + 47] = {8, 0, 0, 0, 0, 0, static_cast<unsigned char>(h >> 8),
                                          static_cast<unsigned char>(h)};
            if (::sendto(icmp, echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++echoes;
            // A connect that fails with anything but EINPROGRESS is closed and skipped, so it
            // never enters open. A connect that returns 0 at once is still registered and reported
            // through EPOLLOUT.
            for (int p = 0; p < kPorts; ++p) {
                to.sin_port = htons(listeners.port(p));
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
                    ::close(fd);
                    continue;
                }
                // EPOLLONESHOT makes epoll report each socket once. The watch struct is reused,
                // since epoll_ctl copies it.
                watch.events = EPOLLOUT | EPOLLONESHOT;
                watch.data.fd = fd;
                ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &watch);
                pending.push_back(fd);
                ++open;
            }
        }
        // Five seconds, the timeout a silent host's probes run into. The loop stops early only
        // when every connect has reported and every echo has a reply, so an outage sweep runs to
        // the deadline.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        epoll_event events[256];
        unsigned char buffer[512];
        while ((open > 0 || echoes > 0) && std::chrono::steady_clock::now() < end) {
            const int n = ::epoll_wait(epoll, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == icmp) {
                    // One readiness event may cover many queued replies, so the socket is drained.
                    // Every packet received lowers echoes.
                    while (::recv(icmp, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                        --echoes;
                    continue;
                }
                // SO_ERROR is read to settle the connect, but its value is unused: refused and
                // connected sockets are both just closed.
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                ::close(fd);
                // A linear search over all pending descriptors, counted in the measured CPU;
                // marking the slot -1 keeps the final loop from closing it twice.
                pending[static_cast<std::size_t>(std::find(pending.begin(), pending.end(), fd) - pending.begin())] = -1;
                --open;
            }
        }
        for (const int fd : pending)
            if (fd >= 0)
                ::close(fd);
        // Divided by every probe, 2,000 × (1 + 4) = 10,000, including any that failed to start.
        // For example, 0.3 s of CPU gives 30 us per probe.
        const double perProbe = (cpuSeconds() - before) / (kHosts * (1 + kPorts)) * 1e6;
        (void)!::write(result[1], &perProbe, sizeof perProbe);
        _exit(0);
    }
    ::close(result[1]);
    // Stays -1 if the child writes nothing, for example when it leaves through _exit(1) at setns.
    // read then sees end of file, because both write ends are closed.
    double perProbe = -1;
    (void)!::read(result[0], &perProbe, sizeof perProbe);
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    return perProbe;
}

// --stats lines as label -> number.
std::map<std::string, double> runChecker(const Namespaces& ns, const std::string& checker, const std::string& config,
                                         const std::string& database)
{
    // Run under ip netns exec so the checker sees the namespace's listeners and its route to the
    // silent range. An empty database adds no --db.
    std::string command = "ip netns exec " + ns.client() + " " + checker + " --config " + config + " --stats";
    if (!database.empty())
        command += " --db " + database;
    // The redirect order sends stderr into the pipe and stdout to /dev/null, so only stderr, where
    // the --stats lines are taken from, is parsed.
    const std::string text = capture(command + " 2>&1 >/dev/null");
    std::map<std::string, double> figures;
    std::size_t start = 0;
    // Only lines ending in a newline are read. The label is the text before the first colon and
    // the number is atof of the rest (0 if none); a repeated label keeps its last value.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        figures[line.substr(0, colon)] = std::atof(line.c_str() + colon + 1);
    }
    // Callers index with operator[], so a label that is absent reads as 0.
    if (figures.count("pass time") == 0)
        std::fprintf(stderr, "checker said:\n%s\n", text.c_str());
    return figures;
}

// Every file the database may leave beside itself is removed; filesystem::remove on a missing path
// returns false and does not throw.
void removeDatabase(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", ".lock"})
        std::filesystem::remove(path + suffix);
}

// Sorts a copy. An even count gives the upper middle value (4 values: index 2), and no values give
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi of a non-number gives 0 rounds, so no pass runs and the medians print 0. "all" covers
    // loopback and outage only.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string which = argc > 2 ? argv[2] : "all";
    const std::string checker = argc > 3 ? argv[3] : TV_BIN_DIR "/tellurivane-check";
    // Checked before any namespace or directory is made; exit code 2.
    if (::geteuid() != 0) {
        std::fprintf(stderr, "scale_pass_bench needs root (network namespaces)\n");
        return 2;
    }
    const std::string dir = "/tmp/tv_scale_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // Listeners is declared after Namespaces, so it is destroyed first and its sockets close
    // before the namespaces are deleted.
    Namespaces ns;
    Listeners listeners(ns);
    std::printf("scale_pass_bench: %d rounds; %d cores; load %s\n", rounds,
                static_cast<int>(std::thread::hardware_concurrency()), loadAverage().c_str());

    if (which == "all" || which == "loopback") {
        const std::string config = dir + "/loopback.json";
        writeLoopbackConfig(config, listeners);
        std::printf("\nloopback: 6000 TCP services, pass without / with a file database, side by side\n");
        std::printf("%-6s %12s %12s %8s %14s %14s %14s\n", "round", "no db s", "db s", "ratio", "cpu/probe us",
                    "db cpu us", "saves/s");
        std::vector<double> ratios, plain, saved;
        // Each round runs without then with the database back to back, starting from no file, so
        // both see the same machine load. The three medians are taken column by column, so the
        // median ratio need not equal median(saved) / median(plain).
        for (int round = 0; round < rounds; ++round) {
            const std::string database = dir + "/loopback.db";
            removeDatabase(database);
            auto without = runChecker(ns, checker, config, "");
            auto with = runChecker(ns, checker, config, database);
            removeDatabase(database);
            const double ratio = with["pass time"] / without["pass time"];
            ratios.push_back(ratio);
            plain.push_back(without["pass time"]);
            saved.push_back(with["pass time"]);
            std::printf("%-6d %12.3f %12.3f %8.3f %14.1f %14.1f %14.0f\n", round + 1, without["pass time"],
                        with["pass time"], ratio, without["CPU per probe"], with["CPU per probe"],
                        with["saves per second"]);
        }
        std::printf("%-6s %12.3f %12.3f %8.3f   (goal: ratio <= 1.2)\n", "median", median(plain), median(saved),
                    median(ratios));
    }
    if (which == "all" || which == "outage") {
        const std::string config = dir + "/outage.json";
        writeOutageConfig(config, listeners);
        std::printf("\noutage: 10000 services on 2000 hosts, 400 hosts silent (timeout 5 s)\n");
        std::printf("%-6s %10s %10s %14s %12s %10s\n", "round", "database", "pass s", "cpu/probe us", "peak MB",
                    "probes/s");
        for (int round = 0; round < rounds; ++round) {
            // The bare sweep of the same 10,000 probes is its own row, ahead of the round's two
            // checker passes.
            std::printf("%-6d %10s %10s %14.1f\n", round + 1, "bare sweep", "-", bareSweep(ns, listeners));
            for (const bool withDb : {false, true}) {
                // An empty path means the pass runs without --db; the file is removed before each
                // pass either way.
                const std::string database = withDb ? dir + "/outage.db" : "";
                removeDatabase(dir + "/outage.db");
                auto f = runChecker(ns, checker, config, database);
                std::printf("%-6d %10s %10.3f %14.1f %12.1f %10.1f\n", round + 1, withDb ? "file" : "none",
                            f["pass time"], f["CPU per probe"], f["peak memory"], f["probes per second"]);
            }
        }
        removeDatabase(dir + "/outage.db");
        std::printf("goals: pass <= 60 s, CPU per probe <= 40 us, peak memory < 150 MB\n");
    }
    // Named explicitly only: "all" never reaches it.
    if (which == "large") {
        const std::string config = dir + "/large.json";
        writeLargeConfig(config, listeners);
        std::printf("\nlarge: 100000 TCP services on 20000 hosts, 4000 hosts silent (timeout 5 s), file database\n");
        std::printf("%-6s %10s %14s %12s %10s\n", "round", "pass s", "cpu/probe us", "peak MB", "probes/s");
        for (int round = 0; round < rounds; ++round) {
            removeDatabase(dir + "/large.db");
            auto f = runChecker(ns, checker, config, dir + "/large.db");
            std::printf("%-6d %10.3f %14.1f %12.1f %10.1f\n", round + 1, f["pass time"], f["CPU per probe"],
                        f["peak memory"], f["probes per second"]);
        }
        removeDatabase(dir + "/large.db");
        std::printf("goals: pass <= 30 s, CPU per probe <= 45 us, peak memory < 200 MB\n");
    }
    std::printf("\nload afterwards: %s\n", loadAverage().c_str());
    // Removes the pid-named working directory with all configs and any database left in it.
    std::filesystem::remove_all(dir);
    return 0;
}
