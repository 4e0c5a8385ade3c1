#pragma once
// The ICMP sockets shared by every echo a ProbeReactor has in flight: one
// for IPv4 and one for IPv6, each opened when the first echo of its family
// goes out. Each echo gets a sequence number of its own (process-wide, see
// nextIcmpSequence(), and never two in flight at once over both families);
// replies and errors are matched to it by identifier, sequence and address.
// One socket per family instead of one per echo: a raw socket sees every
// ICMP message of the machine, so many of them would each read every reply.
//
// Thousands of echoes go out in one pass, and on a near network (loopback
// above all) their replies queue up as fast as we send: the socket's queue
// must never overflow, even at the stock kernel's buffer size. So after as
// many sends as the queue holds replies, send() first reads what has come
// (kept until drain()), and a raw socket lets through only replies to our
// own identifier. Round trips run from just before sendto() to the kernel's
// stamp of the reply's arrival, so how late the loop reads does not count.
//   datagram socket (net.ipv4.ping_group_range, for both families): the
//     kernel stamps our identifier and hands us only our replies; errors
//     arrive on the error queue, quoting the request
//   raw socket (CAP_NET_RAW): filtered to echo replies and errors; our
//     identifier is chosen here
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/unique_fd.h"
#include "engine/bounded_resolver.h"
#include "engine/icmp_socket.h"
#include "engine/receive_stamp.h"

class IcmpEchoHub {
public:
    using Clock = std::chrono::steady_clock;

    /// How one echo ended.
    struct Settled {
        std::uint16_t sequence;
        IcmpOutcome outcome;
        std::chrono::microseconds roundTrip;  ///< on Reply
    };

    /// Opens the socket of a family (AF_INET, AF_INET6): the datagram kind
    /// if allowed, else a raw one; false when neither opens. Opening again
    /// after success does nothing.
    bool open(int family = AF_INET);
    bool isOpen(int family = AF_INET) const { return static_cast<bool>(socketOf(family).fd); }
    /// The family's descriptor; -1 while it is not open.
    int fd(int family = AF_INET) const { return isOpen(family) ? socketOf(family).fd.get() : -1; }
    IcmpSocket::Kind kind(int family = AF_INET) const { return socketOf(family).kind; }

    /// Sends one echo request over the socket of the address's family (open
    /// it first); its sequence number, or the outcome of a send that failed
    /// at once (no route here: timeout; else error).
    struct Sent {
        std::optional<std::uint16_t> sequence;
        IcmpOutcome failure = IcmpOutcome::Error;
        bool ownLimit = false;  ///< the kernel had no room for it (isOwnSendLimit): try again
    };
    Sent send(const SocketAddress& to);
    /// The echo's waiter gave up (its deadline passed): a late answer is dropped.
    void forget(std::uint16_t sequence);
    /// Reads every message waiting on the sockets and their error queues;
    /// the echoes they settle, each once, with those read during send().
    std::vector<Settled> drain();
    /// Echoes settled by a read during send(), waiting for drain(): the
    /// socket may show nothing to read while these wait.
    bool hasSettled() const { return !settled_.empty(); }
    std::size_t inFlight() const { return inFlight_.size(); }

    /// The most receive buffer a socket opened from now on asks for, as a
    /// net.core.rmem_max of that size grants a process without CAP_NET_ADMIN;
    /// 0 (the default) leaves it to the kernel. Lets the stock kernel's
    /// 212,992 bytes be modelled on a machine whose limit is larger.
    static void setReceiveBufferCeiling(int bytes);
    static int receiveBufferCeiling();

private:
    /// An address of either family: IPv4 in the first four bytes.
    using Address = std::array<std::uint8_t, 16>;

    struct Socket {
        UniqueFd fd;
        IcmpSocket::Kind kind = IcmpSocket::Kind::Datagram;
        std::uint16_t identifier = 0;
    };
    struct Echo {
        int family;
        Address destination;
        ReceiveStamp::Moment sent;
    };

    static Address addressOf(const void* bytes, std::size_t size);
    Socket& socketOf(int family) { return family == AF_INET6 ? v6_ : v4_; }
    const Socket& socketOf(int family) const { return family == AF_INET6 ? v6_ : v4_; }

    void settle(std::uint16_t sequence, int family, const Address& address, IcmpOutcome outcome,
                std::optional<ReceiveStamp::WallTime> at, std::vector<Settled>& out);
    void setUpReceiving(Socket& socket);
    void readAll(std::vector<Settled>& out);
    void readDatagram(std::vector<Settled>& out);
    void readErrorQueue(std::vector<Settled>& out);
    void readRaw(std::vector<Settled>& out);
    void readDatagram6(std::vector<Settled>& out);
    void readErrorQueue6(std::vector<Settled>& out);
    void readRaw6(std::vector<Settled>& out);

    Socket v4_;
    Socket v6_;
    std::unordered_map<std::uint16_t, Echo> inFlight_;
    std::vector<Settled> settled_;      ///< read during send(), for the next drain()
    std::size_t sendsBetweenReads_ = 0;  ///< replies the smallest open queue surely holds
    std::size_t sendsSinceRead_ = 0;
};
