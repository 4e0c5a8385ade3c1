#include "engine/tcp_connect.h"

#include <cerrno>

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

TcpConnectOutcome connectTcp(const std::string& host, std::uint16_t port, const Deadline& deadline)
{
    return checks::runBlocking(checks::connect(BlockingProbeIo::instance(), host, port, deadline));
}
