#pragma once
// One ICMP socket shared by every echo a ProbeReactor has in flight. Each
// echo gets a sequence number of its own (process-wide, see
// nextIcmpSequence()); replies and errors are matched to it by identifier,
// sequence and address. One socket instead of one per echo: a raw socket
// sees every ICMP message of the machine, so many of them would each read
// every reply.
//   datagram socket (net.ipv4.ping_group_range): the kernel stamps our
//     identifier and hands us only our replies; errors arrive on the error
//     queue, quoting the request
//   raw socket (CAP_NET_RAW): whole IP datagrams, filtered to echo replies
//     and errors; our identifier is chosen here
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/unique_fd.h"
#include "engine/bounded_resolver.h"
#include "engine/icmp_socket.h"

class IcmpEchoHub {
public:
    using Clock = std::chrono::steady_clock;

    /// How one echo ended.
    struct Settled {
        std::uint16_t sequence;
        IcmpOutcome outcome;
        std::chrono::microseconds roundTrip;  ///< on Reply
    };

    /// Opens the datagram socket if allowed, else a raw one (IPv4); false
    /// when neither opens. Opening again after success does nothing.
    bool open();
    bool isOpen() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    IcmpSocket::Kind kind() const { return kind_; }

    /// Sends one echo request; its sequence number, or the outcome of a send
    /// that failed at once (no route here: timeout; else error).
    struct Sent {
        std::optional<std::uint16_t> sequence;
        IcmpOutcome failure = IcmpOutcome::Error;
    };
    Sent send(const SocketAddress& to);
    /// The echo's waiter gave up (its deadline passed): a late answer is dropped.
    void forget(std::uint16_t sequence);
    /// Reads every message waiting on the socket and its error queue; the
    /// echoes they settle, each once.
    std::vector<Settled> drain();
    std::size_t inFlight() const { return inFlight_.size(); }

private:
    struct Echo {
        std::uint32_t destination;  ///< network byte order
        Clock::time_point sent;
    };

    void settle(std::uint16_t sequence, std::uint32_t address, bool fromDestination, IcmpOutcome outcome,
                Clock::time_point at, std::vector<Settled>& out);
    void readDatagram(std::vector<Settled>& out);
    void readErrorQueue(std::vector<Settled>& out);
    void readRaw(std::vector<Settled>& out);

    UniqueFd fd_;
    IcmpSocket::Kind kind_ = IcmpSocket::Kind::Datagram;
    std::uint16_t identifier_ = 0;
    std::unordered_map<std::uint16_t, Echo> inFlight_;
};
