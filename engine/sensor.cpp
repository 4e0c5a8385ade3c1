/*
 * Ties the abstract sensor to its defaults. probe() passes a request's fields to probeService,
 * which calls the virtual check for the protocol. carrier() and preferredInFlight() hand the
 * scheduling to a threaded carrier sized from the hardware, and createSensor supplies the POSIX
 * implementation. Resolution goes through getaddrinfo, and only the first address it returns is
 * turned into text.
 */
#include "engine/sensor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <thread>
#include <memory>

#include "engine/posix_sensor.h"
#include "engine/probe_request.h"
#include "engine/threaded_probe_carrier.h"

namespace {

// Lets unique_ptr release a getaddrinfo list with freeaddrinfo on every return path.
struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const noexcept { freeaddrinfo(ai); }
};

// SOCK_STREAM keeps getaddrinfo to one entry per address rather than one per socket type. A failed
// lookup, an empty list or an entry that is neither IPv4 nor IPv6 leaves the text empty and yields
// false.
std::pair<bool, std::string> firstAddress(const std::string& host, int family)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr)
        return {false, {}};
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    // Zero-filled so that the string is empty when neither branch below runs.
    char text[INET6_ADDRSTRLEN] = {};
    if (list->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, text, sizeof text);
    else if (list->ai_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(list->ai_addr)->sin6_addr, text, sizeof text);
    std::string address(text);
    return {!address.empty(), address};
}

}  // namespace

std::unique_ptr<ProbeCarrier> Sensor::carrier(std::size_t maxInFlight)
{
    return std::make_unique<ThreadedProbeCarrier>(*this, maxInFlight);
}

std::size_t Sensor::preferredInFlight() const
{
    return ThreadedProbeCarrier::threadsFor(std::thread::hardware_concurrency());
}

SensorResult Sensor::probe(const ProbeRequest& request)
{
    return probeService(*this, request.host, request.protocol, request.port, request.expectedStatus,
                        request.timeoutMs);
}

SensorResult probeService(Sensor& sensor, const std::string& host, Protocol protocol, std::uint16_t port,
                          std::int32_t expectedStatus, int timeoutMs)
{
    switch (protocol) {
    case Protocol::ICMP: return sensor.probeIcmp(host, timeoutMs);
    case Protocol::TCP: return sensor.probeTcp(host, port, timeoutMs);
    case Protocol::UDP: return sensor.probeUdp(host, port, timeoutMs);
    case Protocol::HTTP: return sensor.probeHttp(host, port, expectedStatus, timeoutMs);
    case Protocol::HTTPS: return sensor.probeHttps(host, port, expectedStatus, timeoutMs);
    }
    // Reached only for a value outside the enumerators; the default result has status Error and
    // latency -1.
    return SensorResult{};
}

std::unique_ptr<Sensor> createSensor()
{
    return std::make_unique<PosixSensor>();
}

std::int64_t steadyMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::pair<bool, std::string> resolveIpv4(const std::string& host)
{
    return firstAddress(host, AF_INET);
}

std::pair<bool, std::string> resolveAddress(const std::string& host)
{
    return firstAddress(host, AF_UNSPEC);
}
