#include "engine/tcp_connect.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "engine/bounded_resolver.h"
#include "engine/sensor.h"
#include "engine/socket_wait.h"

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
    TcpConnectOutcome out;
    auto address = resolveFirst(host, port, AF_INET, SOCK_STREAM, deadline);
    if (!address)
        return out;
    out.fd.reset(::socket(address->family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!out.fd)
        return out;

    out.startedMs = steadyMillis();
    if (::connect(out.fd.get(), address->get(), address->length) != 0 && errno != EINPROGRESS &&
        errno != EINTR) {
        out.status = connectFailureStatus(errno);
        out.fd.reset();
        return out;
    }
    const WaitResult waited = waitFor(out.fd.get(), POLLOUT, deadline);
    out.connectedMs = steadyMillis();
    int error = 0;
    socklen_t length = sizeof error;
    if (waited == WaitResult::TimedOut)
        out.status = ProbeStatus::Timeout;
    else if (waited == WaitResult::Failed || ::getsockopt(out.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        out.status = ProbeStatus::Error;
    else if (error != 0)
        out.status = connectFailureStatus(error);
    else
        out.status = ProbeStatus::Available;
    if (out.status != ProbeStatus::Available)
        out.fd.reset();
    return out;
}
