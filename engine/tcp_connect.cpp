/*
 * Maps connect errors to probe statuses and short reasons, derives the connect time of a finished
 * attempt, and runs the shared connect step synchronously through the blocking probe I/O.
 */
#include "engine/tcp_connect.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/probe_checks.h"

ProbeStatus connectFailureStatus(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case ECONNRESET: return ProbeStatus::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case ETIMEDOUT: return ProbeStatus::Timeout;
    default: return ProbeStatus::Error;
    }
}

std::string socketErrorReason(int error)
{
    switch (error) {
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset";
    case EHOSTUNREACH: return "host unreachable";
    case ENETUNREACH: return "network unreachable";
    case EHOSTDOWN: return "host down";
    case ENETDOWN: return "network down";
    case ETIMEDOUT: return "no answer";
    case EACCES:
    case EPERM: return "not permitted";
    // Any other errno falls back to the system's own message for it.
    default: return std::strerror(error);
    }
}

// Takes the kernel's handshake measure when it is smaller than what the loop saw. Example: started
// at 1000 ms, connected at 1012 ms and a handshake of 3400 µs gives min(12, 3) = 3 ms.
std::int64_t TcpConnectOutcome::connectMs() const
{
    const std::int64_t seen = connectedMs - startedMs;
    if (!handshake)
        return seen;
    return std::min(seen, std::chrono::duration_cast<std::chrono::milliseconds>(*handshake).count());
}

std::chrono::microseconds TcpConnectOutcome::connectTime() const
{
    const auto seen = std::chrono::duration_cast<std::chrono::microseconds>(connectedAt - started.steady);
    return handshake ? std::min(seen, *handshake) : seen;
}

TcpConnectOutcome connectTcp(const std::string& host, std::uint16_t port, const Deadline& deadline)
{
    return checks::runBlocking(checks::connect(BlockingProbeIo::instance(), host, port, deadline));
}
