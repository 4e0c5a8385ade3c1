#pragma once
// Many checks in flight on one thread: an epoll loop that runs the checks of
// probe_checks.h as coroutines, resuming each when its socket is ready, its
// name resolved, its echo answered, or its deadline passed. A silent host
// then costs a parked coroutine and a descriptor, not a thread. One ICMP
// socket serves every echo (IcmpEchoHub).
//
// The loop's thread is made by the constructor and inherits its network
// namespace; it blocks SIGPIPE for its whole life (the checks' writes say
// MSG_NOSIGNAL; this keeps any other write from stopping the program). The
// destructor waits for the checks still in flight, each of which ends by
// its own deadline, then closes every descriptor and joins.
#include <openssl/ssl.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/unique_fd.h"
#include "engine/icmp_echo_hub.h"
#include "engine/loop_resolver.h"
#include "engine/probe_carrier.h"
#include "engine/probe_io.h"
#include "engine/probe_task.h"

class ProbeReactor : public ProbeCarrier, private ProbeIo {
public:
    /// Checks in flight at once unless the scheduler is told otherwise;
    /// bounded further by the descriptors the process may open.
    static constexpr std::size_t kDefaultMaxInFlight = 2048;

    /// tls may be null (HTTPS checks then report error). Up to maxInFlight
    /// checks run at once, and never more than inFlightLimitForDescriptors()
    /// allowed when it was made; later starts wait in line.
    ProbeReactor(std::shared_ptr<SSL_CTX> tls, std::size_t maxInFlight);
    ~ProbeReactor() override;
    ProbeReactor(const ProbeReactor&) = delete;
    ProbeReactor& operator=(const ProbeReactor&) = delete;

    void start(ProbeRequest request, Done done) override;

    /// A check of the caller's own making, run by this loop as start() runs
    /// a request's: over sockets the caller made and owns (the fuzz targets
    /// drive the checks' exchanges over descriptors of their own this way).
    using Check = std::function<ProbeTask<SensorResult>(ProbeIo&)>;
    void startCheck(Check check, Done done);

    /// The in-flight limit this process's descriptor limit allows: each
    /// check holds at most one socket; some are left for everything else.
    static std::size_t inFlightLimitForDescriptors();

    /// Shared with lookup threads, which may outlive the reactor (defined in the .cpp).
    struct Mailbox;

private:
    struct Flight;
    enum class WaitKind { Ready, Resolve, Echo, Descriptor };
    struct Parked {
        WaitKind kind;
        Flight* flight;
        std::coroutine_handle<> check;
        void* wait;                    ///< the ReadyWait, ResolveWait or EchoWait
        int fd = -1;                   ///< Ready: registered with epoll
        std::uint16_t sequence = 0;    ///< Echo
        std::function<void()> giveUp;  ///< Resolve
    };
    struct Timer {
        std::chrono::steady_clock::time_point at;
        std::uint64_t ticket;
        bool operator>(const Timer& other) const { return at > other.at; }
    };

    void run();
    void launch(ProbeRequest request, Done done);
    void fly(ProbeTask<SensorResult> task, Done done);
    void launchWaiting();
    void launchNow(ProbeRequest request, Done done);
    void wakeADescriptorWait();
    void afterResume(Flight* flight);
    void resume(std::uint64_t ticket, Parked parked);
    void park(std::uint64_t ticket, Parked parked, const Deadline& deadline);
    void takeMail();
    void expireTimers();
    int msUntilNextTimer() const;
    int msUntilNextEvent() const;  ///< the next timer, or the next start the pace allows
    void onEchoesAnswered();
    void onResolved(std::uint64_t ticket, std::optional<SocketAddress> address);
    void watchNameSocket(int fd, bool readable, bool writable);

    // ProbeIo, for the checks this loop runs.
    bool begin(ReadyWait& wait) override;
    bool suspend(ReadyWait& wait, std::coroutine_handle<> check) override;
    bool begin(ResolveWait& wait) override;
    bool suspend(ResolveWait& wait, std::coroutine_handle<> check) override;
    bool begin(EchoWait& wait) override;
    bool suspend(EchoWait& wait, std::coroutine_handle<> check) override;
    bool begin(DescriptorWait& wait) override;
    bool suspend(DescriptorWait& wait, std::coroutine_handle<> check) override;

    const std::shared_ptr<SSL_CTX> tls_;
    const std::size_t maxInFlight_;
    UniqueFd epoll_;
    std::shared_ptr<Mailbox> mailbox_;
    IcmpEchoHub echoes_;
    UniqueFd stamping_;  ///< keeps the kernel stamping arrivals (ReceiveStamp)
    bool echoesWatched_[2] = {false, false};  ///< IPv4, IPv6 socket in the epoll set
    std::unique_ptr<LoopResolver> names_;     ///< its sockets in the epoll set, its timeouts in the loop's

    // Loop thread only from here on.
    std::unordered_map<Flight*, std::unique_ptr<Flight>> flights_;
    Flight* current_ = nullptr;  ///< the flight whose check runs right now
    std::unordered_map<std::uint64_t, Parked> parked_;
    std::unordered_map<std::uint16_t, std::uint64_t> echoTickets_;
    // Descriptors registered with epoll (one-shot), by number; a check's
    // sockets are all closed once it ends, and closing removes them.
    std::vector<bool> registered_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
    std::deque<std::pair<ProbeRequest, Done>> startsHere_;  ///< started from a callback on this thread
    std::deque<std::pair<ProbeRequest, Done>> waiting_;     ///< started, waiting for room in flight
    std::deque<std::uint64_t> descriptorWaits_;              ///< tickets of checks without a socket, oldest first
    std::uint64_t nextTicket_ = 16;                          ///< below: the loop's own descriptors
    std::chrono::steady_clock::time_point nextStartAt_{};    ///< the pace of starts
    bool closing_ = false;

    std::thread thread_;
    std::thread::id threadId_;
};
