#pragma once
// What a check waits for, and who answers: the checks (probe_checks.h) are
// written once, as coroutines that co_await a socket becoming ready, a name
// being resolved or an ICMP echo being answered. A ProbeIo answers those
// waits: BlockingProbeIo at once, blocking the calling thread (the
// synchronous Sensor calls); the ProbeReactor by parking the check until its
// event loop has the answer (many checks in flight on one thread).
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/bounded_resolver.h"
#include "engine/deadline.h"
#include "engine/icmp_reply_classifier.h"
#include "engine/socket_wait.h"

class ProbeIo;

/// Until a socket is ready for events (POLLIN, POLLOUT) or the deadline
/// passes; as waitFor(), an error or hang-up counts as ready.
struct ReadyWait {
    ProbeIo& io;
    int fd;
    short events;
    Deadline deadline;
    WaitResult result = WaitResult::Failed;
    std::uint64_t ticket = 0;  ///< the ProbeIo's own, from begin() to suspend()

    bool await_ready();
    bool await_suspend(std::coroutine_handle<> check);
    WaitResult await_resume() const { return result; }
};

/// The first address of a host for a family and socket type, with the port
/// set; nothing when there is none before the deadline.
struct ResolveWait {
    ProbeIo& io;
    std::string host;
    std::uint16_t port;
    int family;
    int socketType;
    Deadline deadline;
    std::optional<SocketAddress> result;
    std::uint64_t ticket = 0;

    bool await_ready();
    bool await_suspend(std::coroutine_handle<> check);
    std::optional<SocketAddress> await_resume() { return std::move(result); }
};

/// Until a socket that the process could not open for a limit of its own
/// (descriptors, buffers) may be had: one of the checks in flight ended, or
/// a short while passed. At once once the deadline has passed.
struct DescriptorWait {
    ProbeIo& io;
    Deadline deadline;
    std::uint64_t ticket = 0;

    bool await_ready();
    bool await_suspend(std::coroutine_handle<> check);
    void await_resume() const {}
};

/// How one ICMP echo ended.
struct EchoAnswer {
    IcmpOutcome outcome = IcmpOutcome::Error;
    std::chrono::microseconds roundTrip{0};  ///< set on Reply
    bool noSocket = false;                    ///< neither kind of ICMP socket could be opened
    bool notSent = false;                     ///< refused for a limit of ours (isOwnSendLimit): try again
};

/// One ICMP echo request to an address and its answer.
struct EchoWait {
    ProbeIo& io;
    SocketAddress to;
    Deadline deadline;
    EchoAnswer answer;
    std::uint64_t ticket = 0;

    bool await_ready();
    bool await_suspend(std::coroutine_handle<> check);
    EchoAnswer await_resume() const { return answer; }
};

class ProbeIo {
public:
    virtual ~ProbeIo() = default;

    ReadyWait ready(int fd, short events, const Deadline& deadline)
    {
        return ReadyWait{*this, fd, events, deadline, WaitResult::Failed, 0};
    }
    ResolveWait resolve(const std::string& host, std::uint16_t port, int family, int socketType,
                        const Deadline& deadline)
    {
        return ResolveWait{*this, host, port, family, socketType, deadline, std::nullopt, 0};
    }
    EchoWait echo(const SocketAddress& to, const Deadline& deadline) { return EchoWait{*this, to, deadline, {}, 0}; }
    DescriptorWait descriptorFreed(const Deadline& deadline) { return DescriptorWait{*this, deadline, 0}; }

    // The two halves of every wait: begin() answers at once when it can and
    // returns true; otherwise suspend() parks the check and returns true, or
    // false when the answer came meanwhile (the check then goes on at once).
    virtual bool begin(ReadyWait& wait) = 0;
    virtual bool suspend(ReadyWait& wait, std::coroutine_handle<> check) = 0;
    virtual bool begin(ResolveWait& wait) = 0;
    virtual bool suspend(ResolveWait& wait, std::coroutine_handle<> check) = 0;
    virtual bool begin(EchoWait& wait) = 0;
    virtual bool suspend(EchoWait& wait, std::coroutine_handle<> check) = 0;
    // By default the calling thread sleeps a little (kDescriptorRetry at
    // most) and the check tries again.
    virtual bool begin(DescriptorWait& wait);
    virtual bool suspend(DescriptorWait& wait, std::coroutine_handle<> check);

    /// How long a check without a descriptor waits before it tries again
    /// when nothing of ours ended meanwhile (another part of the program may
    /// have closed one).
    static constexpr std::chrono::milliseconds kDescriptorRetry{50};
};

inline bool ReadyWait::await_ready() { return io.begin(*this); }
inline bool ReadyWait::await_suspend(std::coroutine_handle<> check) { return io.suspend(*this, check); }
inline bool ResolveWait::await_ready() { return io.begin(*this); }
inline bool ResolveWait::await_suspend(std::coroutine_handle<> check) { return io.suspend(*this, check); }
inline bool EchoWait::await_ready() { return io.begin(*this); }
inline bool EchoWait::await_suspend(std::coroutine_handle<> check) { return io.suspend(*this, check); }
inline bool DescriptorWait::await_ready() { return io.begin(*this); }
inline bool DescriptorWait::await_suspend(std::coroutine_handle<> check) { return io.suspend(*this, check); }

/// Answers every wait at once by blocking the calling thread: poll() on the
/// socket, the bounded resolver, an ICMP socket of the check's own.
class BlockingProbeIo : public ProbeIo {
public:
    /// One for every thread; it keeps no state.
    static BlockingProbeIo& instance();

    bool begin(ReadyWait& wait) override;
    bool suspend(ReadyWait& wait, std::coroutine_handle<> check) override;
    bool begin(ResolveWait& wait) override;
    bool suspend(ResolveWait& wait, std::coroutine_handle<> check) override;
    bool begin(EchoWait& wait) override;
    bool suspend(EchoWait& wait, std::coroutine_handle<> check) override;
};
