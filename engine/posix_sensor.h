#pragma once
// The probe engine on Linux and other POSIX systems: non-blocking sockets,
// one deadline per check, OpenSSL for HTTPS. The synchronous checks below
// block the calling thread (poll()); the carrier runs the same checks many at
// a time on the event loop of a ProbeReactor. One object serves every thread
// at once: after construction (and any addTrustedCaFile call) its TLS context
// is only read.
#include <memory>
#include <string>

#include "engine/deadline.h"
#include "engine/probe_io.h"
#include "engine/sensor.h"
#include "engine/tls_handles.h"

/// The reply part of the UDP check on a connected socket: waits for one
/// datagram until the deadline (latency from sentAtMs, a steadyMillis()).
///   any datagram, even an empty one          -> available
///   ECONNREFUSED / ECONNRESET                -> refused
///   nothing before the deadline, other error -> timeout
SensorResult awaitUdpReply(int fd, const Deadline& deadline, std::int64_t sentAtMs);

class PosixSensor : public Sensor {
public:
    /// Creates the TLS client context trusting the system's roots; on
    /// failure the context stays null and HTTPS checks report error.
    PosixSensor();

    /// Trusts the certificates of a PEM file in addition to the system's
    /// roots; for tests with their own CA. Call before any check runs.
    bool addTrustedCaFile(const std::string& path);

    SensorResult probeIcmp(const std::string& host, int timeoutMs) override;
    SensorResult probeTcp(const std::string& host, std::uint16_t port, int timeoutMs) override;
    SensorResult probeUdp(const std::string& host, std::uint16_t port, int timeoutMs) override;
    SensorResult probeHttp(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                           int timeoutMs) override;
    SensorResult probeHttps(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                            int timeoutMs) override;

    /// The request's check, limited to its address family.
    SensorResult probe(const ProbeRequest& request) override;

    /// A ProbeReactor: up to maxInFlight checks at once on one event loop,
    /// with one ICMP socket shared by all of them.
    std::unique_ptr<ProbeCarrier> carrier(std::size_t maxInFlight) override;
    std::size_t preferredInFlight() const override;

private:
    // Checks promise never to throw; an allocation failure, say, becomes error.
    template <class Check>
    static SensorResult neverThrows(Check&& check) noexcept
    {
        try {
            return check();
        } catch (...) {
            return SensorResult{};
        }
    }

    static ProbeIo& io() { return BlockingProbeIo::instance(); }

    std::shared_ptr<SSL_CTX> tls_;
};
