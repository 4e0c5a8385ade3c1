#include "engine/posix_sensor.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "engine/bounded_resolver.h"
#include "engine/host_text.h"
#include "engine/icmp_socket.h"

SensorResult PosixSensor::probeIcmp(const std::string& host, int timeoutMs)
{
    return neverThrows([&] { return icmpCheck(host, Deadline(timeoutMs)); });
}

//   our echo reply                    -> available, round trip in ms
//   nothing before the deadline       -> timeout
//   an ICMP error about our request   -> error
//   no IPv4 address, no ICMP socket   -> error (the latter with a hint)
SensorResult PosixSensor::icmpCheck(const std::string& host, const Deadline& deadline)
{
    SensorResult result;
    if (!isUsableHostText(host))
        return result;
    const auto address = resolveFirst(host, 0, AF_INET, SOCK_STREAM, deadline);
    if (!address || address->family() != AF_INET)
        return result;
    sockaddr_in to{};
    std::memcpy(&to, &address->storage, sizeof to);
    to.sin_port = 0;

    auto socket = IcmpSocket::open();
    if (!socket) {
        result.details = IcmpSocket::kNoSocketHint;
        return result;
    }
    std::chrono::microseconds roundTrip{0};
    switch (socket->exchange(to, deadline, roundTrip)) {
    case IcmpSocket::Outcome::Reply:
        result.status = ProbeStatus::Available;
        result.latency = std::chrono::duration_cast<std::chrono::milliseconds>(roundTrip).count();
        break;
    case IcmpSocket::Outcome::Timeout: result.status = ProbeStatus::Timeout; break;
    case IcmpSocket::Outcome::Error: result.status = ProbeStatus::Error; break;
    }
    return result;
}
