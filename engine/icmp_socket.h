#pragma once
// One ICMP echo exchange over the least privileged socket the system grants:
// an ICMP datagram socket when net.ipv4.ping_group_range includes one of our
// groups, else a raw socket (root or CAP_NET_RAW).
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/unique_fd.h"
#include "engine/deadline.h"
#include "engine/icmp_reply_classifier.h"

/// The next sequence number for an echo of this process; shared by every
/// ICMP socket, so that echoes in flight side by side never share one.
std::uint16_t nextIcmpSequence();

/// What a send or connect of an echo that failed at once means: no way to
/// the address here (EHOSTUNREACH, ENETUNREACH) is timeout, anything else error.
IcmpOutcome localIcmpFailure(int error);

/// One entry of a socket's error queue as the kernel gives it, for either
/// family: the bytes it quotes (our request), where that went, and the
/// extended error record with the address of whoever sent the error.
struct ErrorQueueEntry {
    sockaddr_storage destination{};
    std::uint8_t quoted[64]{};
    std::size_t quotedLength = 0;
    bool hasRecord = false;    ///< an extended error record of the asked level and type came along
    std::uint8_t origin = 0;   ///< ee_origin (SO_EE_ORIGIN_*)
    std::uint8_t type = 0;     ///< ICMP type and code, for an ICMP origin
    std::uint8_t code = 0;
    std::uint32_t error = 0;   ///< ee_errno
    sockaddr_storage offender{};
    /// When the error arrived, where the socket has the kernel stamp arrivals (SO_TIMESTAMPNS).
    std::optional<std::chrono::system_clock::time_point> stamped;
};

/// Takes one entry off fd's error queue without waiting; nothing when it is
/// empty. level/type name the record wanted: SOL_IP/IP_RECVERR or
/// SOL_IPV6/IPV6_RECVERR.
std::optional<ErrorQueueEntry> readErrorQueueEntry(int fd, int level, int type);

/// One entry of an ICMP datagram socket's error queue (IP_RECVERR).
struct QueuedIcmpError {
    IcmpOutcome outcome = IcmpOutcome::Error;
    bool quotesRequest = false;    ///< the entry quotes one of our echo requests
    std::uint16_t sequence = 0;    ///< that request's sequence number
    std::uint32_t destination = 0; ///< where it went (network byte order)
};

/// Takes one entry off the error queue without waiting; nothing when it is empty.
///   raised by this machine (ee_origin local)   -> localIcmpFailure(its errno)
///   an ICMP error                              -> unreachableOutcome(...)
///   anything else                              -> error
std::optional<QueuedIcmpError> readQueuedIcmpError(int fd);

class IcmpSocket {
public:
    enum class Kind { Datagram, Raw };
    using Outcome = IcmpOutcome;

    /// What the user can do when neither socket opens.
    static constexpr const char* kNoSocketHint =
        "ICMP needs this process's group in net.ipv4.ping_group_range, or CAP_NET_RAW (root) for a raw socket";

    /// The datagram socket of a family (AF_INET, AF_INET6) if allowed, else
    /// a raw one; nothing when neither opens.
    static std::optional<IcmpSocket> open(int family = AF_INET);

    Kind kind() const { return kind_; }
    /// Hands the descriptor over (the socket is unusable afterwards).
    UniqueFd releaseFd() { return std::move(fd_); }

    /// Sends one echo request and waits until the deadline for its reply,
    /// ignoring everything else that arrives. roundTrip is set on Reply;
    /// notSent, when given, says whether the request was refused for a limit
    /// of ours (isOwnSendLimit) instead.
    Outcome exchange(const sockaddr_in& to, const Deadline& deadline, std::chrono::microseconds& roundTrip,
                     bool* notSent = nullptr);

private:
    IcmpSocket(UniqueFd fd, Kind kind) : fd_(std::move(fd)), kind_(kind) {}

    Outcome exchangeDatagram(const sockaddr_in& to, const Deadline& deadline, std::chrono::microseconds& roundTrip,
                             bool& notSent);
    Outcome exchangeRaw(const sockaddr_in& to, const Deadline& deadline, std::chrono::microseconds& roundTrip,
                        bool& notSent);

    UniqueFd fd_;
    Kind kind_;
};
