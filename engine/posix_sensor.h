#pragma once
// The probe engine on Linux and other POSIX systems: non-blocking sockets,
// poll() against one deadline per check, OpenSSL for HTTPS. One object serves
// every worker thread at once: after construction (and any addTrustedCaFile
// call) its TLS context is only read.
#include <string>

#include "engine/deadline.h"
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

    SensorResult icmpCheck(const std::string& host, const Deadline& deadline);
    SensorResult udpCheck(const std::string& host, std::uint16_t port, const Deadline& deadline);
    SensorResult httpCheck(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                           const Deadline& deadline);
    SensorResult httpsCheck(const std::string& host, std::uint16_t port, std::int32_t expectedStatus,
                            const Deadline& deadline);

    SslCtxPtr tls_;
};
