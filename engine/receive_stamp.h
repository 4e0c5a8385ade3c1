#pragma once
// When an answer reached this machine, as the kernel stamped it on arrival
// (SO_TIMESTAMPNS), instead of when our loop got round to reading it: a busy
// loop, or thousands of answers queued at once, must not count as the
// network's latency. The kernel stamps with the wall clock, so the moment of
// sending is taken on both clocks; a wall clock that was stepped in between
// is caught against the steady one, which then measures instead.
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

class ReceiveStamp {
public:
    using WallTime = std::chrono::system_clock::time_point;

    /// A moment on both clocks, taken right before a send or a connect.
    struct Moment {
        std::chrono::steady_clock::time_point steady;
        WallTime wall;

        static Moment now();
        /// The moment of a steadyMillis() reading taken earlier.
        static Moment fromSteadyMillis(std::int64_t steadyMs);
    };

    /// Asks the kernel to stamp what arrives on fd; false when it refuses.
    static bool enable(int fd);

    /// A socket that keeps the kernel stamping arrivals while it is open.
    /// The kernel turns stamping on for the whole machine only a moment
    /// after the first socket asks (and off again after the last closes);
    /// until then what arrives is stamped when read, which is what the
    /// stamps are there to avoid. Waits (up to patience) until stamps are
    /// taken on arrival, by sending itself a datagram over loopback.
    static int keepStampingOn(std::chrono::milliseconds patience);

    /// One recvmsg(): what it returned (errno as it left it) and the stamp
    /// of what it read, if the kernel gave one.
    struct Received {
        ssize_t size = -1;
        std::optional<WallTime> at;
    };
    static Received receive(int fd, void* buffer, std::size_t size, int flags, sockaddr* from = nullptr,
                            socklen_t* fromLength = nullptr);

    /// From sent to the stamp at. Without a stamp, or when the stamp does
    /// not fit between sent and now on the steady clock (the wall clock was
    /// stepped), the steady time from sent to now.
    static std::chrono::microseconds since(const Moment& sent, std::optional<WallTime> at);
};
