#pragma once
// Doubles for driving ScanScheduler deterministically: a sensor whose probes
// can be held per host and that notices two probes on one host at once, an
// event sink that records what was queued to it, a settable wall clock, a
// capture of log lines and loopback listeners for the real engine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "core/logger.h"
#include "engine/scan_scheduler.h"
#include "engine/sensor.h"
#include "tests/support/log_capture.h"

namespace sched_test {

/// Polls until the condition holds; false after the limit (a hung scheduler
/// fails the test instead of blocking the run).
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class FakeSensor : public Sensor {
public:
    struct Call {
        std::string host;
        Protocol protocol;
        std::uint16_t port;
        std::int32_t expectedStatus;  ///< -1 for checks without one
        int timeoutMs;
    };

    SensorResult probeIcmp(const std::string& host, int timeoutMs) override
    {
        return run({host, Protocol::ICMP, 0, -1, timeoutMs});
    }
    SensorResult probeTcp(const std::string& host, std::uint16_t port, int timeoutMs) override
    {
        return run({host, Protocol::TCP, port, -1, timeoutMs});
    }
    SensorResult probeUdp(const std::string& host, std::uint16_t port, int timeoutMs) override
    {
        return run({host, Protocol::UDP, port, -1, timeoutMs});
    }
    SensorResult probeHttp(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                           int timeoutMs) override
    {
        return run({host, Protocol::HTTP, port, expectedStatus, timeoutMs});
    }
    SensorResult probeHttps(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                            int timeoutMs) override
    {
        return run({host, Protocol::HTTPS, port, expectedStatus, timeoutMs});
    }

    /// Probes of the host wait inside the sensor until release().
    void block(const std::string& host)
    {
        std::lock_guard lock(mutex_);
        blocked_.insert(host);
    }
    void release(const std::string& host)
    {
        {
            std::lock_guard lock(mutex_);
            blocked_.erase(host);
        }
        changed_.notify_all();
    }
    void releaseAll()
    {
        {
            std::lock_guard lock(mutex_);
            blocked_.clear();
        }
        changed_.notify_all();
    }

    /// The outcome for one host and port (default: available, 3 ms).
    void setOutcome(const std::string& host, std::uint16_t port, SensorResult outcome)
    {
        std::lock_guard lock(mutex_);
        outcomes_[{host, port}] = std::move(outcome);
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Call> callsFor(const std::string& host) const
    {
        std::vector<Call> out;
        for (const auto& c : calls())
            if (c.host == host)
                out.push_back(c);
        return out;
    }
    std::size_t started() const
    {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    std::size_t finished() const
    {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    int inFlight(const std::string& host) const
    {
        std::lock_guard lock(mutex_);
        const auto it = inFlight_.find(host);
        return it == inFlight_.end() ? 0 : it->second;
    }
    int inFlightTotal() const
    {
        std::lock_guard lock(mutex_);
        return inFlightTotal_;
    }
    /// True once any host was probed by two workers at the same time.
    bool overlapSeen() const
    {
        std::lock_guard lock(mutex_);
        return overlap_;
    }

private:
    SensorResult run(Call call)
    {
        std::unique_lock lock(mutex_);
        calls_.push_back(call);
        if (++inFlight_[call.host] > 1)
            overlap_ = true;
        ++inFlightTotal_;
        changed_.wait(lock, [&] { return blocked_.count(call.host) == 0; });
        --inFlight_[call.host];
        --inFlightTotal_;
        ++finished_;
        const auto it = outcomes_.find({call.host, call.port});
        return it != outcomes_.end() ? it->second : SensorResult{ProbeStatus::Available, 3, ""};
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> blocked_;
    std::map<std::pair<std::string, std::uint16_t>, SensorResult> outcomes_;
    std::vector<Call> calls_;
    std::map<std::string, int> inFlight_;
    int inFlightTotal_ = 0;
    std::size_t finished_ = 0;
    bool overlap_ = false;
};

/// Records every event queued to it, from any thread, and drops it.
class RecordingSink : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        std::unique_ptr<wxEvent> owned(event);
        std::lock_guard lock(mutex_);
        types_.push_back(owned->GetEventType());
        ids_.push_back(owned->GetId());
        threadEvents_ = threadEvents_ && dynamic_cast<wxThreadEvent*>(owned.get()) != nullptr;
    }

    std::vector<wxEventType> types() const
    {
        std::lock_guard lock(mutex_);
        return types_;
    }
    /// Forgets what was recorded (a stop ends a busy period without a finished event).
    void clear()
    {
        std::lock_guard lock(mutex_);
        types_.clear();
        ids_.clear();
    }
    int count(wxEventType type) const
    {
        int n = 0;
        for (const auto t : types())
            n += t == type;
        return n;
    }
    /// Every event so far was a wxThreadEvent with id 0.
    bool allPlainWithIdZero() const
    {
        std::lock_guard lock(mutex_);
        for (const int id : ids_)
            if (id != 0)
                return false;
        return threadEvents_;
    }
    /// Started and finished alternate, beginning with started.
    bool transitionsAlternate() const
    {
        bool busy = false;
        for (const auto t : types()) {
            if (t == EVT_SCAN_PASS_STARTED) {
                if (busy)
                    return false;
                busy = true;
            } else if (t == EVT_SCAN_PASS_FINISHED) {
                if (!busy)
                    return false;
                busy = false;
            }
        }
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<wxEventType> types_;
    std::vector<int> ids_;
    bool threadEvents_ = true;
};

/// A clock the test moves, as wall clock (seconds) or monotonic clock
/// (milliseconds). Wall clock reads are counted, so a test can wait until a
/// pass has run after a change (one read per pass).
class FakeClock {
public:
    explicit FakeClock(std::int64_t start) : now_(start) {}

    ScanScheduler::WallClock function()
    {
        return [this] {
            ++reads_;
            return now_.load() + (tickPerRead_ ? reads_.load() : 0);
        };
    }
    /// The same time as a monotonic clock in milliseconds; reads are not counted.
    ScanScheduler::SteadyClock steadyFunction()
    {
        return [this] { return now_.load() * 1000; };
    }
    void set(std::int64_t now) { now_ = now; }
    /// Every read returns a later second than the one before.
    void tickOnEveryRead() { tickPerRead_ = true; }
    long reads() const { return reads_; }

    /// Waits until two more passes have read the clock, so at least one whole
    /// pass ran after the call.
    bool waitForFullPass()
    {
        const long from = reads_;
        return eventually([&] { return reads_ >= from + 2; });
    }

private:
    std::atomic<std::int64_t> now_;
    std::atomic<long> reads_{0};
    std::atomic<bool> tickPerRead_{false};
};

using LogLines = testsupport::LogCapture;

/// A TCP listener on a loopback address; the kernel completes handshakes
/// into the backlog, so nothing needs to accept.
class LoopbackListener {
public:
    explicit LoopbackListener(const std::string& address = "127.0.0.1", int backlog = 64)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            throw std::runtime_error("socket failed");
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, backlog) != 0) {
            ::close(fd_);
            throw std::runtime_error("bind/listen failed on " + address);
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

/// A loopback port with nothing listening: bound for a moment, then closed.
inline std::uint16_t closedLoopbackPort(const std::string& address = "127.0.0.1")
{
    LoopbackListener probe(address);
    return probe.port();
}

}  // namespace sched_test
