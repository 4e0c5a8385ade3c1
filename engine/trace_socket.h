#pragma once
// The socket of one path trace: probes with a hop limit, and what came back
// about each. Three kinds, the least privileged that opens:
//   ICMP datagram  echo requests; the kernel picks the identifier and fills
//                  in the checksum; errors about them are queued on the
//                  socket (IP_RECVERR / IPV6_RECVERR) with the sender's
//                  address as the offender
//   ICMP raw       echo requests with our own identifier (needs CAP_NET_RAW);
//                  every ICMP message reaches it, errors quote our request
//   UDP            datagrams to one port, errors queued as for ICMP datagram
//                  sockets; for where net.ipv4.ping_group_range forbids ICMP
//                  datagram sockets and raw ones are not allowed either
//
// Every probe of a trace belongs to one flow, so that a load balancer that
// hashes on the header sends them all one way: same addresses, identifier
// or ports, and the same checksum. Only the sequence number differs, so the
// first payload word carries its one's complement (their one's complement
// sum stays 0xffff):
//
//   ICMP echo:  type | code | checksum | identifier | sequence | ~sequence | "TVtrace!"
//   UDP:        (header: fixed ports)  | sequence | ~sequence | "TVtrace!"
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/unique_fd.h"
#include "engine/bounded_resolver.h"
#include "engine/udp_payload_strategy.h"
#include "model/path_trace_record.h"


/// What came back about one probe.
struct TraceAnswer {
    std::uint16_t sequence = 0;
    sockaddr_storage from{};
    bool fromDestination = false;  ///< the traced address itself answered (echo reply, port unreachable)
    bool timeExceeded = false;     ///< a router on the way: the hop limit ran out there
    std::uint8_t type = 0;         ///< ICMP or ICMPv6 type and code of the answer
    std::uint8_t code = 0;
    std::optional<std::chrono::system_clock::time_point> stamped;  ///< the kernel's arrival stamp, if any
};

class TraceSocket {
public:
    /// UDP probes go to this port of the destination: one nobody listens on
    /// as a rule, so that the destination answers "port unreachable".
    static constexpr std::uint16_t kUdpPort = 33434;

    /// A socket of the method for the destination's family; Auto tries
    /// ICMP datagram, raw, then UDP. Nothing when none opens (errno kept).
    static std::optional<TraceSocket> open(const SocketAddress& destination, TraceMethod method);

    TraceMethod method() const { return method_; }
    int fd() const { return fd_.get(); }

    /// Sends one probe with the hop limit; the errno of a refused send, else 0.
    int send(int ttl, std::uint16_t sequence);

    /// Every answer waiting on the socket (errors and plain replies), without
    /// blocking; what is not about this trace's probes is left out.
    std::vector<TraceAnswer> drain();

    /// The probe's bytes (public for its test): header and payload for ICMP
    /// (checksum filled in for IPv4), the payload alone for UDP.
    static Bytes probeBytes(TraceMethod method, int family, std::uint16_t identifier, std::uint16_t sequence);

private:
    TraceSocket(UniqueFd fd, TraceMethod method, const SocketAddress& destination);
    void readErrors(std::vector<TraceAnswer>& out);
    void readReplies(std::vector<TraceAnswer>& out);
    bool isDestination(const sockaddr_storage& address) const;

    UniqueFd fd_;
    TraceMethod method_;
    SocketAddress destination_;
    std::uint16_t identifier_ = 0;
};
