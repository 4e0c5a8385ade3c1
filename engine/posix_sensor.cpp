#include "engine/posix_sensor.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "engine/bounded_resolver.h"
#include "engine/host_text.h"
#include "engine/http_response_classifier.h"
#include "engine/socket_wait.h"
#include "engine/tcp_connect.h"
#include "engine/udp_payload_registry.h"

namespace {

SensorResult outcome(ProbeStatus status, std::int64_t latency = -1)
{
    SensorResult r;
    r.status = status;
    r.latency = latency;
    return r;
}

}  // namespace

PosixSensor::PosixSensor()
{
    tls_.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls_)
        return;
    SSL_CTX_set_verify(tls_.get(), SSL_VERIFY_PEER, nullptr);
    // The distribution's CA bundle; without it no certificate verifies and
    // every HTTPS check reports error, which is the safe way to fail.
    SSL_CTX_set_default_verify_paths(tls_.get());
}

bool PosixSensor::addTrustedCaFile(const std::string& path)
{
    return tls_ && SSL_CTX_load_verify_locations(tls_.get(), path.c_str(), nullptr) == 1;
}

SensorResult PosixSensor::probeTcp(const std::string& host, std::uint16_t port, int timeoutMs)
{
    return neverThrows([&] {
        const Deadline deadline(timeoutMs);
        if (!isUsableHostText(host))
            return outcome(ProbeStatus::Error);
        const TcpConnectOutcome c = connectTcp(host, port, deadline);
        if (c.status != ProbeStatus::Available)
            return outcome(c.status);
        return outcome(ProbeStatus::Available, c.connectedMs - c.startedMs);
    });
}

SensorResult PosixSensor::probeUdp(const std::string& host, std::uint16_t port, int timeoutMs)
{
    return neverThrows([&] { return udpCheck(host, port, Deadline(timeoutMs)); });
}

// Connected, so that an ICMP port unreachable comes back as ECONNREFUSED.
//   any datagram, even an empty one          -> available
//   ECONNREFUSED / ECONNRESET                -> refused
//   nothing before the deadline, other error -> timeout
SensorResult PosixSensor::udpCheck(const std::string& host, std::uint16_t port, const Deadline& deadline)
{
    if (!isUsableHostText(host))
        return outcome(ProbeStatus::Error);
    const auto address = resolveFirst(host, port, AF_INET, SOCK_DGRAM, deadline);
    if (!address)
        return outcome(ProbeStatus::Error);
    const Bytes payload = payloadForPort(port);
    UniqueFd fd(::socket(address->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!fd)
        return outcome(ProbeStatus::Error);
    if (::connect(fd.get(), address->get(), address->length) != 0)
        return outcome(errno == ENETUNREACH || errno == EHOSTUNREACH ? ProbeStatus::Timeout : ProbeStatus::Error);

    const std::int64_t t0 = steadyMillis();
    (void)::send(fd.get(), payload.data(), payload.size(), MSG_NOSIGNAL);
    return awaitUdpReply(fd.get(), deadline, t0);
}

SensorResult awaitUdpReply(int fd, const Deadline& deadline, std::int64_t sentAtMs)
{
    char buffer[512];
    for (;;) {
        if (waitFor(fd, POLLIN, deadline) != WaitResult::Ready)
            return outcome(ProbeStatus::Timeout);
        if (::recv(fd, buffer, sizeof buffer, 0) >= 0)
            return outcome(ProbeStatus::Available, steadyMillis() - sentAtMs);
        if (isTransientSocketError(errno))
            continue;
        if (errno == ECONNREFUSED || errno == ECONNRESET)
            return outcome(ProbeStatus::Refused);
        return outcome(ProbeStatus::Timeout);
    }
}

SensorResult PosixSensor::probeHttp(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                    int timeoutMs)
{
    return neverThrows([&] { return httpCheck(host, port, expectedStatus, Deadline(timeoutMs)); });
}

// Reads until the status line is in (the rest of the page is never
// downloaded), the server closes, fails, or the deadline passes, whichever
// comes first; then classifies whatever status line arrived. The latency is
// the time to the status line.
SensorResult PosixSensor::httpCheck(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                    const Deadline& deadline)
{
    if (!isUsableHostText(host))
        return outcome(ProbeStatus::Error);
    const TcpConnectOutcome c = connectTcp(host, port, deadline);
    if (c.status != ProbeStatus::Available)
        return outcome(c.status);

    const std::string request = httpRequestFor(host);
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(c.fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && isTransientSocketError(errno) && waitFor(c.fd.get(), POLLOUT, deadline) == WaitResult::Ready)
            continue;
        return outcome(ProbeStatus::Error);
    }

    HttpResponseBuffer response;
    char chunk[4096];
    for (;;) {
        if (waitFor(c.fd.get(), POLLIN, deadline) != WaitResult::Ready)
            break;
        const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            response.append(chunk, static_cast<std::size_t>(n));
            if (response.statusPartComplete())
                break;
        } else if (n == 0 || !isTransientSocketError(errno)) {
            break;
        }
    }
    return classifyHttpResponse(response.kept(), expectedStatus, steadyMillis() - c.startedMs);
}
