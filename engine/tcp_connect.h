#pragma once
// The connect step shared by the TCP, HTTP and HTTPS checks.
#include <cstdint>
#include <string>

#include "engine/deadline.h"
#include "core/unique_fd.h"
#include "model/protocol.h"

struct TcpConnectOutcome {
    ProbeStatus status = ProbeStatus::Error;  ///< Available: fd is connected
    UniqueFd fd;                              ///< non-blocking
    std::int64_t startedMs = 0;               ///< steadyMillis just before connecting
    std::int64_t connectedMs = 0;             ///< steadyMillis once the wait ended
};

/// Resolves host (IPv4, stream) and connects without blocking past the deadline.
///   resolution or socket failure            -> error
///   connect() fails at once: ECONNREFUSED   -> refused; anything else -> error
///   no answer before the deadline           -> timeout
///   the attempt fails later (SO_ERROR set)  -> refused
TcpConnectOutcome connectTcp(const std::string& host, std::uint16_t port, const Deadline& deadline);
