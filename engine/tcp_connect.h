#pragma once
// The connect step shared by the TCP, HTTP and HTTPS checks.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/deadline.h"
#include "engine/receive_stamp.h"
#include "core/unique_fd.h"
#include "model/protocol.h"

struct TcpConnectOutcome {
    ProbeStatus status = ProbeStatus::Error;  ///< Available: fd is connected
    UniqueFd fd;                              ///< non-blocking
    std::int64_t startedMs = 0;               ///< steadyMillis just before connecting
    std::int64_t connectedMs = 0;             ///< steadyMillis once the wait ended
    ReceiveStamp::Moment started;             ///< just before connecting, on both clocks
    /// The kernel's measure of the handshake (SYN to SYN-ACK) when the SYN
    /// went out once; how late the loop saw the connect does not count.
    std::optional<std::chrono::microseconds> handshake;

    /// Time to connect in ms: the handshake's round trip where the kernel
    /// measured it, else as far as the loop saw.
    std::int64_t connectMs() const;
    /// The same to the microsecond.
    std::chrono::microseconds connectTime() const;
    std::chrono::steady_clock::time_point connectedAt;  ///< once the wait ended
    std::string address;                      ///< the address connected to; empty when none was found
    bool notChecked = false;                  ///< no socket before the deadline (see SensorResult)
    Deadline::Clock::duration waited{};       ///< spent waiting for a socket: the caller's deadline moves by as much
    std::string reason;                       ///< why it failed (see SensorResult::reason)
};

/// A connect's or socket's errno in a few words, for SensorResult::reason.
std::string socketErrorReason(int error);

/// Resolves host (IPv4, stream) and connects without blocking past the deadline.
///   resolution or socket failure            -> error
///   no answer before the deadline           -> timeout
///   the attempt fails, at once or later     -> connectFailureStatus(errno)
TcpConnectOutcome connectTcp(const std::string& host, std::uint16_t port, const Deadline& deadline);

/// What a failed connect means:
///   ECONNREFUSED, ECONNRESET                   -> refused (the host answered "no")
///   EHOSTUNREACH, ENETUNREACH, EHOSTDOWN,
///   ENETDOWN, ETIMEDOUT                        -> timeout (nothing answered: a host
///                                                 that is off fails its neighbour
///                                                 lookup and reads unreachable)
///   anything else                              -> error
ProbeStatus connectFailureStatus(int error);
