/*
 * Implements the POSIX sensor's synchronous checks by running each coroutine check from the checks
 * namespace to completion on the calling thread, through the blocking ProbeIo singleton. Each such
 * member check goes through neverThrows, so an exception becomes a default error result instead of
 * escaping. The constructor builds one TLS client context that requires peer verification against
 * the system roots, and addTrustedCaFile can extend it. The HTTPS check, the generic probe and the
 * carrier all use that context.
 */
#include "engine/posix_sensor.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "engine/probe_checks.h"
#include "engine/probe_reactor.h"

PosixSensor::PosixSensor()
{
    tls_.reset(SSL_CTX_new(TLS_client_method()), SslCtxDeleter{});
    // When SSL_CTX_new fails, tls_ stays null; the HTTPS paths then get a null context, and
    // addTrustedCaFile returns false.
    if (!tls_)
        return;
    SSL_CTX_set_verify(tls_.get(), SSL_VERIFY_PEER, nullptr);
    // The distribution's CA bundle; without it no certificate verifies and
    // every HTTPS check reports error, which is the safe way to fail.
    SSL_CTX_set_default_verify_paths(tls_.get());
}

bool PosixSensor::addTrustedCaFile(const std::string& path)
{
    // True only when the context exists and OpenSSL reports 1 for the load.
    return tls_ && SSL_CTX_load_verify_locations(tls_.get(), path.c_str(), nullptr) == 1;
}

SensorResult PosixSensor::probeIcmp(const std::string& host, int timeoutMs)
{
    return neverThrows([&] { return checks::runBlocking(checks::icmp(io(), host, Deadline(timeoutMs))); });
}

SensorResult PosixSensor::probeTcp(const std::string& host, std::uint16_t port, int timeoutMs)
{
    return neverThrows([&] { return checks::runBlocking(checks::tcp(io(), host, port, Deadline(timeoutMs))); });
}

SensorResult PosixSensor::probeUdp(const std::string& host, std::uint16_t port, int timeoutMs)
{
    return neverThrows([&] { return checks::runBlocking(checks::udp(io(), host, port, Deadline(timeoutMs))); });
}

SensorResult awaitUdpReply(int fd, const Deadline& deadline, std::int64_t sentAtMs)
{
    // Converts sentAtMs from steady milliseconds into a receive-stamp moment, so the latency
    // counts from the send.
    return checks::runBlocking(
        checks::udpReply(BlockingProbeIo::instance(), fd, deadline, ReceiveStamp::Moment::fromSteadyMillis(sentAtMs)));
}

SensorResult PosixSensor::probeHttp(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                    int timeoutMs)
{
    return neverThrows(
        [&] { return checks::runBlocking(checks::http(io(), host, port, expectedStatus, Deadline(timeoutMs))); });
}

SensorResult PosixSensor::probeHttps(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                     int timeoutMs)
{
    return neverThrows([&] {
        return checks::runBlocking(checks::https(io(), tls_.get(), host, port, expectedStatus, Deadline(timeoutMs)));
    });
}

SensorResult PosixSensor::probe(const ProbeRequest& request)
{
    return neverThrows([&] { return checks::runBlocking(checks::any(io(), tls_.get(), request)); });
}

std::unique_ptr<ProbeCarrier> PosixSensor::carrier(std::size_t maxInFlight)
{
    return std::make_unique<ProbeReactor>(tls_, maxInFlight);
}

std::size_t PosixSensor::preferredInFlight() const
{
    // Takes the smaller of the reactor's default and the count the descriptor limit allows.
    return std::min(ProbeReactor::kDefaultMaxInFlight, ProbeReactor::inFlightLimitForDescriptors());
}
