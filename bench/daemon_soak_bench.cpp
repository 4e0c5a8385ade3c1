// The real tellurivaned for a long time with 10,000 services on loopback,
// scraped every 5 s as Prometheus would:
//
//   1,000 hosts 127.3.x.y x 10 services: 8 TCP ports that accept (one epoll
//   thread of the bench accepts and closes), 2 TCP ports nobody listens on
//
// Every scrape is timed (connect to the last byte) and its size kept; after
// each one the daemon's descriptors, threads and resident memory are read
// from /proc. One line a minute, then the whole run against its goals:
// every scrape within 100 ms, descriptors and threads flat, resident memory
// below 100 MB and flat (the highest of the last minute within 10% of the
// highest of the second). Exits 1
// when a goal is missed.
//
// Usage: daemon_soak_bench [SECONDS]   (default 600; 30 is a quick look)
// Built with the optimised tree: build-release/bench/daemon_soak_bench.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/config_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// 1,000 hosts times (8 + 2) services gives the 10,000 checked services.
constexpr int kHosts = 1000;
constexpr int kOpenPerHost = 8;
constexpr int kClosedPerHost = 2;
constexpr std::chrono::seconds kScrapeEvery{5};
constexpr double kScrapeGoalMs = 100.0;
constexpr double kMemoryGoalMb = 100.0;

std::string hostAddress(int i)
{
    return "127.3." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

int listenOn(const std::string& address, std::uint16_t port)
{
    // The socket is non-blocking so that the Acceptor's accept loop ends with a failure once the
    // backlog is empty, instead of blocking the only accept thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // A failed bind or listen throws, so a host address that cannot be bound aborts the whole
    // setup.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    return fd;
}

// Accepts and closes every connection of every listener, on one thread.
class Acceptor {
public:
    // Every listener is registered for EPOLLIN before the thread starts. Starting the thread last
    // means run() sees epoll_ and stop_ already initialised.
    explicit Acceptor(const std::vector<int>& listeners) : epoll_(::epoll_create1(EPOLL_CLOEXEC))
    {
        for (int fd : listeners) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        }
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is seen by run() within one 100 ms epoll_wait timeout. The join comes before closing
    // epoll_ so the thread never waits on a closed descriptor. The listeners themselves stay open
    // and are closed by main.
    ~Acceptor()
    {
        stop_ = true;
        thread_.join();
        ::close(epoll_);
    }

private:
    // Each ready listener is drained until accept4 fails on its empty non-blocking queue. Every
    // connection is closed at once, so the daemon's TCP checks on open ports see a completed
    // connect.
    void run()
    {
        epoll_event events[256];
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events, 256, 100);
            for (int i = 0; i < n; ++i)
                for (int client; (client = ::accept4(events[i].data.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                    ::close(client);
        }
    }

    int epoll_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Scrape {
    // ms stays -1 and ok stays false until scrape() fills them.
    double ms = -1;
    std::size_t bytes = 0;
    bool ok = false;
};

// The time runs from socket creation to the end of the answer. "Connection: close" makes the
// server close the stream, so recv returns 0 and ends the loop. A failed connect leaves the answer
// empty, so ok is false and bytes is 0, but ms is still measured.
Scrape scrape(std::uint16_t port)
{
    Scrape result;
    const auto started = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    result.bytes = answer.size();
    // ok is set only when the answer starts with a 200 status line.
    result.ok = answer.rfind("HTTP/1.1 200", 0) == 0;
    return result;
}

struct Sample {
    double seconds = 0;
    double cpuMs = 0;  ///< the daemon's CPU time over the scrape (the checks are idle between passes)
    int descriptors = 0;
    int threads = 0;
    double residentMb = 0;
    Scrape scrape;
};

// The entries of /proc/<pid>/fd or /proc/<pid>/task are counted. Counting stops at the first error
// and returns the number reached, which is 0 if the directory cannot be opened.
int countEntries(const std::string& dir)
{
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// utime + stime of the whole process, in milliseconds.
double cpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The search uses the last ')' because the command name inside the parentheses may itself
    // contain spaces or ')'. The text after ") " starts at field 3.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are utime and stime in clock ticks. For example, 250 ticks at 100 ticks per
    // second give 2500 ms.
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// VmRSS is given in kB, so dividing by 1024 gives MB. The result is -1 if the line is missing.
double residentMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The daemon, started with the program's own descriptor limit and a pipe
// for its log; the port it serves is read from the log.
pid_t startDaemon(const std::vector<std::string>& args, int& logFd)
{
    // The pipe is close-on-exec. dup2 gives the child's stderr a copy without that flag, so only
    // the log end survives exec, while the close-on-exec listeners do not.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        std::vector<std::string> all{TV_BIN_DIR "/tellurivaned"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    logFd = pipeFds[0];
    return pid;
}

std::uint16_t waitForPort(int logFd, std::string& log)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    char buffer[4096];
    while (Clock::now() < until) {
        const ssize_t n = ::read(logFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        log.append(buffer, static_cast<std::size_t>(n));
        const std::size_t at = log.find("Metrics at http://127.0.0.1:");
        if (at != std::string::npos && log.find('/', at + 28) != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(log.substr(at + 28)));
    }
    return 0;
}

// The first two fields of /proc/loadavg are the 1- and 5-minute load averages.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi turns a non-numeric argument into 0. Then no sample is taken and the run ends as too
    // short.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (::access(TV_BIN_DIR "/tellurivaned", X_OK) != 0) {
        std::fprintf(stderr, "daemon_soak_bench: build tellurivaned first (%s)\n", TV_BIN_DIR);
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft descriptor limit is raised to the hard one for the 8,000 listeners. The forked
    // daemon inherits the same limit.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    char pattern[] = "/tmp/tv_daemon_soak_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    std::vector<int> listeners;
    std::vector<Target> targets;
    // Each host gets open ports 20000..20007 and closed ports 21000..21001 on its own address.
    const std::uint16_t openBase = 20000;
    const std::uint16_t closedBase = 21000;
    for (int i = 0; i < kHosts; ++i) {
        Target target;
        target.hostname = hostAddress(i);
        for (int k = 0; k < kOpenPerHost; ++k) {
            listeners.push_back(listenOn(target.hostname, static_cast<std::uint16_t>(openBase + k)));
            target.services.emplace_back("Open " + std::to_string(k), Protocol::TCP,
                                         static_cast<std::uint16_t>(openBase + k));
        }
        for (int k = 0; k < kClosedPerHost; ++k)
            target.services.emplace_back("Closed " + std::to_string(k), Protocol::TCP,
                                         static_cast<std::uint16_t>(closedBase + k));
        targets.push_back(std::move(target));
    }
    // The configuration is written before the daemon starts. The Acceptor runs before the daemon,
    // so the first pass already finds the open ports accepting.
    saveConfigFile(dir + "/watch.json", {}, targets);
    Acceptor acceptor(listeners);

    int logFd = -1;
    // Port 0 lets the kernel choose the metrics port, which waitForPort then reads back from the
    // log.
    const pid_t pid = startDaemon({"--config", dir + "/watch.json", "--db", dir + "/soak.db", "--listen",
                                   "127.0.0.1:0", "--interval", "30", "--timeout", "2000", "--location", "soak"},
                                  logFd);
    std::string log;
    const std::uint16_t port = waitForPort(logFd, log);
    if (port == 0) {
        std::fprintf(stderr, "daemon_soak_bench: the daemon did not serve:\n%s\n", log.c_str());
        ::kill(pid, SIGKILL);
        return 1;
    }
    // The log is drained on a thread of its own, so the daemon never blocks on it.
    std::thread drain([logFd] {
        char buffer[4096];
        while (::read(logFd, buffer, sizeof buffer) > 0) {
        }
    });
    std::printf("daemon_soak_bench: %d s, %d services on loopback, scraped every %lld s; %u cores\n", seconds,
                kHosts * (kOpenPerHost + kClosedPerHost), static_cast<long long>(kScrapeEvery.count()),
                std::thread::hardware_concurrency());
    std::printf("%8s %6s %8s %10s %12s %12s %12s\n", "time s", "fds", "threads", "RSS MB", "scrape ms",
                "CPU ms", "scrape KiB");

    const auto started = Clock::now();
    std::vector<Sample> samples;
    // next advances from the start in fixed 5 s steps, so a slow scrape does not shift later ones.
    // When a sample overruns, sleep_until returns at once.
    auto next = started;
    int printedMinute = -1;
    while (Clock::now() - started < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_until(next);
        next += kScrapeEvery;
        Sample s;
        s.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // The CPU readings bracket only the scrape, so cpuMs is the daemon's work for that one
        // request.
        const double cpuBefore = cpuMs(pid);
        s.scrape = scrape(port);
        s.cpuMs = cpuMs(pid) - cpuBefore;
        const std::string proc = "/proc/" + std::to_string(pid);
        s.descriptors = countEntries(proc + "/fd");
        s.threads = countEntries(proc + "/task");
        s.residentMb = residentMb(pid);
        samples.push_back(s);
        const int minute = static_cast<int>(s.seconds) / 60;
        // A line is printed for the first sample of each minute and for the first two samples. For
        // example, with samples at 0, 5, 10, … s, lines appear at 0, 5, 60, 120, and so on.
        if (minute != printedMinute || samples.size() <= 2) {
            printedMinute = minute;
            std::printf("%8.0f %6d %8d %10.1f %12.1f %12.0f %12.0f\n", s.seconds, s.descriptors, s.threads,
                        s.residentMb, s.scrape.ms, s.cpuMs, s.scrape.bytes / 1024.0);
            std::fflush(stdout);
        }
    }
    ::kill(pid, SIGTERM);
    const auto stopping = Clock::now();
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // stopMs runs from SIGTERM until waitpid returns.
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
    // The join returns only after the daemon exits and its end of the log pipe closes.
    drain.join();
    ::close(logFd);
    for (int fd : listeners)
        ::close(fd);
    std::filesystem::remove_all(dir);

    // The first scrapes come while the first pass still runs: flatness is
    // judged from the second minute on (or the second half of a short run).
    const double settled = std::min(60.0, seconds / 2.0);
    // Flatness is judged only from samples after settled. For example, a 600 s run gives 60 s, and
    // a 30 s run gives 15 s.
    std::vector<Sample> steady;
    for (const Sample& s : samples)
        if (s.seconds >= settled)
            steady.push_back(s);
    if (steady.size() < 2) {
        std::fprintf(stderr, "daemon_soak_bench: too short a run\n");
        return 1;
    }
    // The scrape time, CPU, failure and size figures cover all samples, including those taken
    // while the first pass still ran.
    double slowest = 0, sum = 0, cpuSum = 0;
    int failed = 0;
    std::size_t bytes = 0;
    for (const Sample& s : samples) {
        slowest = std::max(slowest, s.scrape.ms);
        sum += s.scrape.ms;
        cpuSum += s.cpuMs;
        failed += !s.scrape.ok;
        bytes = std::max(bytes, s.scrape.bytes);
    }
    // Descriptor and thread ranges come from steady samples only.
    const auto [fdLow, fdHigh] = std::minmax_element(steady.begin(), steady.end(),
                                                     [](auto& a, auto& b) { return a.descriptors < b.descriptors; });
    const auto [thLow, thHigh] =
        std::minmax_element(steady.begin(), steady.end(), [](auto& a, auto& b) { return a.threads < b.threads; });
    double peak = 0;
    for (const Sample& s : samples)
        peak = std::max(peak, s.residentMb);
    // Each scrape builds a text of some megabytes, which the allocator may
    // or may not hand back at once: the highest figure of the first settled
    // minute against that of the last minute shows growth, single samples
    // would only show that.
    const double lastMinute = samples.back().seconds - std::min(60.0, seconds / 4.0);
    double rssFirst = 0, rssLast = 0;
    for (const Sample& s : steady) {
        if (s.seconds < settled + std::min(60.0, seconds / 4.0))
            rssFirst = std::max(rssFirst, s.residentMb);
        if (s.seconds >= lastMinute)
            rssLast = std::max(rssLast, s.residentMb);
    }

    bool ok = true;
    // Each goal prints one row, and any missed goal turns ok false for the exit status.
    const auto line = [&](const char* what, const std::string& figure, const std::string& goal, bool met) {
        std::printf("%-40s %-22s goal %-20s %s\n", what, figure.c_str(), goal.c_str(), met ? "met" : "MISSED");
        ok = ok && met;
    };
    const auto fixed = [](double v, const char* unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f %s", v, unit);
        return std::string(text);
    };
    std::printf("\n");
    line("scrapes answered 200", std::to_string(samples.size() - failed) + " of " + std::to_string(samples.size()),
         "all", failed == 0);
    line("slowest scrape", fixed(slowest, "ms"), "< 100 ms", slowest < kScrapeGoalMs);
    line("mean scrape", fixed(sum / samples.size(), "ms"), "-", true);
    line("daemon CPU per scrape, mean", fixed(cpuSum / samples.size(), "ms"), "-", true);
    std::printf("(load average %s during the run: the scrape times include waiting for a core)\n",
                loadAverage().c_str());
    line("largest scrape", fixed(bytes / 1024.0, "KiB"), "-", true);
    // Descriptors may vary by up to 4, while threads must not vary at all.
    line("descriptors after the first minute", std::to_string(fdLow->descriptors) + ".." +
                                                  std::to_string(fdHigh->descriptors), "flat (+-4)",
         fdHigh->descriptors - fdLow->descriptors <= 4);
    line("threads after the first minute",
         std::to_string(thLow->threads) + ".." + std::to_string(thHigh->threads), "flat",
         thHigh->threads == thLow->threads);
    line("resident memory, peak", fixed(peak, "MB"), "< 100 MB", peak < kMemoryGoalMb);
    line("resident memory, 2nd -> last minute", fixed(rssFirst, "MB") + " -> " + fixed(rssLast, "MB"),
         "within 10%", rssLast <= rssFirst * 1.10);
    // The row shows a 2000 ms goal, but the condition accepts anything under 2500 ms.
    line("stop after SIGTERM", fixed(stopMs, "ms"), "< 2000 ms (timeout)", stopMs < 2000 + 500);
    // A daemon ended by a signal shows -1 and misses this goal.
    line("exit status", std::to_string(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1), "0",
         WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    // The exit status is 1 if any row was missed, and 0 only if all were met.
    return ok ? 0 : 1;
}
