#pragma once
// The probe engine: one synchronous check of one service against one host.
// Checks never throw and never log; every outcome is a status.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "model/protocol.h"
#include "model/scan_result.h"

class ProbeCarrier;
struct ProbeRequest;

struct SensorResult {
    SensorResult() = default;
    SensorResult(ProbeStatus status_, std::int64_t latency_ = -1, std::string details_ = {})
        : status(status_), latency(latency_), details(std::move(details_))
    {
    }

    ProbeStatus status = ProbeStatus::Error;
    std::int64_t latency = -1;  ///< ms; -1 whenever nothing was measured
    /// The same in microseconds where the check measured that finely; -1
    /// otherwise (the whole milliseconds are all there is).
    std::int64_t latencyUs = -1;
    std::string details;        ///< "HTTP:<code>" / "HTTP:error" for HTTP(S), else empty or a hint
    /// Why the check failed, in a few words ("name not resolved",
    /// "certificate not trusted", ...); empty when it did not or when no
    /// more is known. Said to people, never stored.
    std::string reason;
    std::string address;        ///< the address probed (dotted or colon form); empty when none was found
    std::int32_t tlsDaysLeft = ScanResult::kNoTlsDays;  ///< HTTPS: days until the verified certificate ends
    std::string tlsNotAfter;    ///< HTTPS: its end as "YYYY-MM-DD HH:MM:SS UTC"
    /// No socket could be had before the deadline, for a limit of this
    /// process or machine (descriptors, buffers): nothing was sent, so the
    /// status says nothing about the host. The scheduler checks it again.
    bool notChecked = false;

    /// Sets both latency and latencyUs from one measured time.
    void setRoundTrip(std::chrono::microseconds time)
    {
        latencyUs = time.count();
        latency = std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
    }
    /// The latency in microseconds: latencyUs, else the milliseconds; -1 for none.
    std::int64_t micros() const { return latencyUs >= 0 ? latencyUs : latency >= 0 ? latency * 1000 : -1; }
};

class Sensor {
public:
    virtual ~Sensor() = default;
    /// One ICMP echo request; available with the round-trip time on a reply.
    virtual SensorResult probeIcmp(const std::string& host, int timeoutMs) = 0;
    /// A TCP connect; available once the handshake completes.
    virtual SensorResult probeTcp(const std::string& host, std::uint16_t port, int timeoutMs) = 0;
    /// One request datagram suited to the port; any answer is available.
    virtual SensorResult probeUdp(const std::string& host, std::uint16_t port, int timeoutMs) = 0;
    /// "GET / HTTP/1.1", classified by the status line, which ends the read; expectedStatus
    /// always counts as available. The latency is the time to the status line.
    virtual SensorResult probeHttp(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                   int timeoutMs) = 0;
    /// As probeHttp over TLS with certificate and host-name verification.
    virtual SensorResult probeHttps(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                                    int timeoutMs) = 0;

    /// The check a request calls for. By default probeService() on its
    /// host (any address family); an engine that can pin a family overrides it.
    virtual SensorResult probe(const ProbeRequest& request);

    /// Runs this sensor's checks for the scheduler, up to maxInFlight at
    /// once. By default a pool of threads, each making one synchronous check
    /// at a time (one thread per check in flight); an engine that can keep
    /// many checks in flight on one thread returns its own.
    virtual std::unique_ptr<ProbeCarrier> carrier(std::size_t maxInFlight);
    /// How many checks the scheduler keeps in flight unless told otherwise:
    /// by default twice the hardware threads, within 4..16.
    virtual std::size_t preferredInFlight() const;
};

/// The check the protocol calls for: port is not used for ICMP, expectedStatus
/// only for HTTP and HTTPS. An unknown protocol is an error without a probe.
SensorResult probeService(Sensor& sensor, const std::string& host, Protocol protocol, std::uint16_t port,
                          std::int32_t expectedStatus, int timeoutMs);

/// The sensor of this platform; never null (without TLS its HTTPS checks report error).
std::unique_ptr<Sensor> createSensor();

/// The monotonic clock in whole milliseconds.
std::int64_t steadyMillis();

/// First IPv4 address of the host in dotted form; false when there is none.
std::pair<bool, std::string> resolveIpv4(const std::string& host);

/// First address of the host (IPv4 dotted or IPv6 colon form); false when there is none.
std::pair<bool, std::string> resolveAddress(const std::string& host);
