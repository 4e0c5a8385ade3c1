// Scheduler overhead: 500 loopback targets x 3 services that answer at once.
// One iteration is one busy period, from the pass-started event to the
// pass-finished event (requestScanNow makes everything due again). It is
// compared with the ideal, the sum of the time spent inside the probes
// divided by the worker count:
//   pass_ms     time from started to finished event (also the iteration time)
//   ideal_ms    sum of probe times / workers
//   probe_sum_ms, workers, probes per pass
//   ratio       pass_ms / ideal_ms (1.0 = no overhead)
//   overhead_us_per_probe  (pass - ideal) / probes * workers: the time a worker
//               spends per job outside the probe (queue, copies, buffering)
// Sensors: a fake one answering at once, a fake one taking ~200 us, and the
// real engine's TCP connect to listeners on 500 distinct 127.0.x.y addresses
// (with and without recording into a database file).
#include <benchmark/benchmark.h>
#include <sys/epoll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "core/app_config.h"
#include "engine/scan_scheduler.h"
#include "engine/sensor.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTargets = 500;
constexpr int kServices = 3;

std::string addressOf(int target)
{
    char text[32];
    std::snprintf(text, sizeof text, "127.0.%d.%d", target / 250 + 1, target % 250 + 1);
    return text;
}

// Adds the time spent inside every check to a total.
class TimedSensor : public Sensor {
public:
    // Takes ownership of the wrapped sensor and sends each probe to it through timed. The totals
    // are atomics, so probes running at once on several workers can add to them without a lock.
    explicit TimedSensor(std::unique_ptr<Sensor> inner) : inner_(std::move(inner)) {}
    SensorResult probeIcmp(const std::string& h, int t) override
    {
        return timed([&] { return inner_->probeIcmp(h, t); });
    }
    SensorResult probeTcp(const std::string& h, std::uint16_t p, int t) override
    {
        return timed([&] { return inner_->probeTcp(h, p, t); });
    }
    SensorResult probeUdp(const std::string& h, std::uint16_t p, int t) override
    {
        return timed([&] { return inner_->probeUdp(h, p, t); });
    }
    SensorResult probeHttp(const std::string& h, std::uint16_t p, std::int32_t e, int t) override
    {
        return timed([&] { return inner_->probeHttp(h, p, e, t); });
    }
    SensorResult probeHttps(const std::string& h, std::uint16_t p, std::int32_t e, int t) override
    {
        return timed([&] { return inner_->probeHttps(h, p, e, t); });
    }
    // Each take returns the total since the last take and resets it to zero in one atomic
    // exchange, which keeps one pass's sum apart from the next.
    std::int64_t takeNanos() { return nanos_.exchange(0); }
    std::int64_t takeFailures() { return failures_.exchange(0); }

private:
    // Times only the wrapped call with the steady clock, so queueing and result handling in the
    // scheduler stay out of the sum. Any status other than Available adds one failure, because the
    // bool converts to 0 or 1.
    template <class F>
    SensorResult timed(F f)
    {
        const auto start = Clock::now();
        SensorResult r = f();
        nanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        failures_ += r.status != ProbeStatus::Available;
        return r;
    }
    std::unique_ptr<Sensor> inner_;
    std::atomic<std::int64_t> nanos_{0};
    std::atomic<std::int64_t> failures_{0};
};

// Answers available after a fixed busy time (0: at once).
class FixedSensor : public Sensor {
public:
    // A busy time of 0 makes answer return at once; the benchmark passes state.range(0), which is
    // 0 or 200 microseconds.
    explicit FixedSensor(std::chrono::microseconds busy) : busy_(busy) {}
    SensorResult probeIcmp(const std::string&, int) override { return answer(); }
    SensorResult probeTcp(const std::string&, std::uint16_t, int) override { return answer(); }
    SensorResult probeUdp(const std::string&, std::uint16_t, int) override { return answer(); }
    SensorResult probeHttp(const std::string&, std::uint16_t, std::int32_t, int) override { return answer(); }
    SensorResult probeHttps(const std::string&, std::uint16_t, std::int32_t, int) override { return answer(); }

private:
    // Every probe kind returns the same Available result, with 0 and an empty string as its other
    // fields.
    SensorResult answer()
    {
        // Spins rather than sleeps: a sleep's wake-up delay is not a probe's.
        const auto end = Clock::now() + busy_;
        while (Clock::now() < end) {
        }
        return SensorResult{ProbeStatus::Available, 0, ""};
    }
    std::chrono::microseconds busy_;
};

// Notes when the busy period starts and ends.
class PassClock : public wxEvtHandler {
public:
    // Takes the events the scheduler queues in place of a wx event loop; each event is deleted
    // when owned goes out of scope, whatever its type. The time is read before the lock, so
    // waiting on the mutex does not shift it. Events other than pass started and pass finished are
    // dropped.
    void QueueEvent(wxEvent* event) override
    {
        const std::unique_ptr<wxEvent> owned(event);
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        if (owned->GetEventType() == EVT_SCAN_PASS_STARTED) {
            started_ = now;
        } else if (owned->GetEventType() == EVT_SCAN_PASS_FINISHED) {
            finished_ = now;
            ++passes_;
            signal_.notify_all();
        }
    }
    /// Waits for the pass after the given count; returns its duration.
    Clock::duration waitForPass(int after)
    {
        // Blocks until passes_ is greater than after; for example, after = 5 returns once the
        // sixth pass has finished. It returns finished minus started as read under the lock, and
        // throws if no such pass ends within 120 s.
        std::unique_lock lock(mutex_);
        if (!signal_.wait_for(lock, std::chrono::seconds(120), [&] { return passes_ > after; }))
            throw std::runtime_error("the pass did not finish");
        return finished_ - started_;
    }
    // Read under the lock before the scan is requested, so the count is the one from before the
    // new pass.
    int passes()
    {
        std::lock_guard lock(mutex_);
        return passes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    // Only the latest pair is kept; each new started or finished event overwrites the one before.
    Clock::time_point started_, finished_;
    int passes_ = 0;
};

// Listeners on 127.0.x.y, accepted and closed by one epoll thread so the
// backlogs never fill across iterations.
class LoopbackFarm {
public:
    // Opens one non-blocking listener per target and service, each on its target's loopback
    // address with a port the kernel picks (the zeroed sockaddr asks for port 0), and registers it
    // with epoll. ports_ and fds_ are filled at index target * kServices + service, which port()
    // relies on.
    LoopbackFarm()
    {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int t = 0; t < kTargets; ++t) {
            for (int s = 0; s < kServices; ++s) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                ::inet_pton(AF_INET, addressOf(t).c_str(), &a.sin_addr);
                // Any socket that cannot bind or listen throws with its address, so the farm is
                // never partly built.
                if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0)
                    throw std::runtime_error("cannot listen on " + addressOf(t));
                // getsockname reads back the port the kernel assigned to the listener.
                socklen_t len = sizeof a;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
                ports_.push_back(ntohs(a.sin_port));
                fds_.push_back(fd);
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.fd = fd;
                ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
            }
        }
        thread_ = std::thread([this] { serve(); });
    }
    // Sets stop_ first; serve sees it within one 20 ms epoll timeout, and the join finishes before
    // the watched descriptors are closed.
    ~LoopbackFarm()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            ::close(fd);
        ::close(epoll_);
    }
    // For example, target 2, service 1 reads ports_[7].
    std::uint16_t port(int target, int service) const { return ports_[target * kServices + service]; }

private:
    // Each ready listener is drained: accept4 repeats until it fails, which on a non-blocking
    // listener happens once the queue is empty. Each accepted connection is closed at once, so a
    // probe sees a completed connect.
    void serve()
    {
        epoll_event events[64];
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events, 64, 20);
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

// Builds 500 targets with three TCP services named S0 to S2. With a farm, the ports are the
// listeners' real ones. Without one, ports 1000 to 1002 are used; the fake sensor ignores them.
std::shared_ptr<TargetStore> fillTargets(const LoopbackFarm* farm)
{
    auto manager = std::make_shared<TargetStore>();
    for (int t = 0; t < kTargets; ++t) {
        Target target;
        target.hostname = addressOf(t);
        const char* names[kServices] = {"S0", "S1", "S2"};
        for (int s = 0; s < kServices; ++s)
            target.services.emplace_back(names[s], Protocol::TCP,
                                         farm ? farm->port(t, s) : static_cast<std::uint16_t>(1000 + s));
        manager->addTarget(target);
    }
    return manager;
}

// Runs the scheduler on the given store and sensor, with a settings file in a new temporary
// directory, and fills the counters. database may be null, as BM_FakeSensor passes.
void runPasses(benchmark::State& state, std::shared_ptr<const TargetStore> targets,
               std::shared_ptr<TimedSensor> sensor, std::shared_ptr<DatabaseManager> database)
{
    char pattern[] = "/tmp/tv_sched_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    auto settings = std::make_shared<AppConfig>(wxString::FromUTF8(dir + "/tellurivane.conf"));
    PassClock passClock;
    // The same worker count the scheduler uses divides the probe time to give the ideal.
    const unsigned workers = ScanScheduler::workerCountFor(std::thread::hardware_concurrency());
    double passSum = 0, idealSum = 0, probeSum = 0;
    std::int64_t failures = 0;
    {
        ScanScheduler scheduler(settings, targets, database, &passClock, sensor);
        scheduler.setProbeTimeoutMs(2000);
        scheduler.start();
        // The scheduler runs a first pass by itself after start. Waiting for it, then throwing
        // away its results and the sensor totals, keeps the warm-up out of every counter.
        passClock.waitForPass(0);  // warm-up: first pass after start
        scheduler.takeResults();
        sensor->takeNanos();
        sensor->takeFailures();
        for (auto _ : state) {
            // The count is read before the request, so a pass that finishes fast is still caught
            // by waitForPass instead of being missed.
            const int before = passClock.passes();
            scheduler.requestScanNow();
            const double pass = std::chrono::duration<double>(passClock.waitForPass(before)).count();
            // With UseManualTime, the reported iteration time is this pass time from the events,
            // not the loop's wall time.
            state.SetIterationTime(pass);
            // Converts this pass's probe nanoseconds to seconds. For example, 1,500 probes of 200
            // us give 0.3 s, and with 4 workers the ideal is 0.075 s.
            const double probes = static_cast<double>(sensor->takeNanos()) / 1e9;
            passSum += pass;
            probeSum += probes;
            idealSum += probes / workers;
            failures += sensor->takeFailures();
            // Results are taken each pass so they do not pile up across iterations.
            benchmark::DoNotOptimize(scheduler.takeResults());
        }
        // The scheduler is stopped and destroyed at the end of this scope, before the counters are
        // computed and the directory is removed.
        scheduler.stop();
    }
    const double n = static_cast<double>(state.iterations());
    const double probesPerPass = kTargets * kServices;
    state.counters["workers"] = workers;
    state.counters["probes"] = probesPerPass;
    state.counters["pass_ms"] = passSum / n * 1e3;
    state.counters["probe_sum_ms"] = probeSum / n * 1e3;
    state.counters["ideal_ms"] = idealSum / n * 1e3;
    // ratio is 0 when no probe time was measured.
    state.counters["ratio"] = idealSum > 0 ? passSum / idealSum : 0;
    // Example per iteration: pass 0.1 s, ideal 0.075 s, 1,500 probes and 4 workers give 0.025 /
    // 1500 * 4 * 1e6, about 66.7 us per probe.
    state.counters["overhead_us_per_probe"] = (passSum - idealSum) / n / probesPerPass * workers * 1e6;
    // A total over all iterations, not a per-pass value; anything above zero means some probes did
    // not come back Available.
    state.counters["not_available"] = static_cast<double>(failures);
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Fake sensor and no database, so only the scheduler's own overhead is measured.
void BM_FakeSensor(benchmark::State& state)
{
    auto targets = fillTargets(nullptr);
    auto sensor = std::make_shared<TimedSensor>(
        std::make_unique<FixedSensor>(std::chrono::microseconds(state.range(0))));
    runPasses(state, targets, sensor, nullptr);
}

void BM_RealTcp(benchmark::State& state)
{
    // The farm lives until the function returns, so the listeners stay up through every pass of
    // runPasses.
    LoopbackFarm farm;
    auto targets = fillTargets(&farm);
    std::shared_ptr<DatabaseManager> database;
    char pattern[] = "/tmp/tv_sched_bench_db_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    // Argument 1 records into a database file in the temporary directory; the directory is made
    // and removed with either argument.
    if (state.range(0) != 0) {
        database = std::make_shared<DatabaseManager>();
        if (!database->open(dir + "/tellurivane.db") || !database->initSchema()) {
            state.SkipWithError("database could not be opened");
            return;
        }
    }
    // The real sensor is wrapped, so only its connect time counts as probe time.
    runPasses(state, targets, std::make_shared<TimedSensor>(createSensor()), database);
    // Closed only after runPasses has stopped the scheduler that writes to it.
    if (database)
        database->close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace

// busy_us 0 and 200 run the fake sensor; the reported times are the SetIterationTime values, in
// milliseconds.
BENCHMARK(BM_FakeSensor)->ArgName("busy_us")->Arg(0)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
// database 0 runs the real TCP probes without recording, and 1 runs them with recording.
BENCHMARK(BM_RealTcp)->ArgName("database")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
