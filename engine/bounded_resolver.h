#pragma once
// Name resolution that gives up when the check's deadline passes. The system
// resolver cannot be interrupted, so a name that is not numeric is resolved
// on a helper thread that may outlive the wait. A slow or silent name server
// must not pile those threads up, nor turn a name that answers a little late
// into an error on every check:
//   - at most one lookup per name runs at a time; later checks of the name
//     wait for that one;
//   - at most kMaxLookups run at once; a check that finds no free slot waits
//     for one until its deadline;
//   - an answer that arrives after a check gave up on it is kept for a while
//     (and looked up again in the background as it ages), so the following
//     checks of the name get it at once.
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/deadline.h"

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

struct ResolverLimits {
    /// Lookups running at once.
    std::size_t maxLookups = 32;
    /// How long an answer that came late is used.
    std::chrono::milliseconds lateAnswerLifetime = std::chrono::minutes(10);
    /// Age after which using it also starts a fresh lookup in the background.
    std::chrono::milliseconds refreshAfter = std::chrono::seconds(10);
};

class BoundedResolver {
public:
    /// First address of a name for a family (AF_INET, AF_UNSPEC, ...) and
    /// socket type, port 0; nothing when there is none. May block for long.
    using Lookup = std::function<std::optional<SocketAddress>(const std::string& host, int family, int socketType)>;
    using Limits = ResolverLimits;
    static constexpr std::size_t kMaxLookups = ResolverLimits{}.maxLookups;

    /// The process-wide resolver over the system's getaddrinfo().
    static BoundedResolver& instance();

    BoundedResolver(Lookup lookup, Limits limits);
    /// Lookups still running keep what they need alive and end on their own.
    ~BoundedResolver() = default;
    BoundedResolver(const BoundedResolver&) = delete;
    BoundedResolver& operator=(const BoundedResolver&) = delete;

    /// First address of host with the port set, or nothing when resolution
    /// fails or does not finish before the deadline. Address literals are
    /// converted at once, without a lookup.
    std::optional<SocketAddress> resolve(const std::string& host, std::uint16_t port, int family, int socketType,
                                         const Deadline& deadline);

    /// The address when host is an address literal (converted at once,
    /// without a lookup); nothing for a name.
    static std::optional<SocketAddress> literal(const std::string& host, std::uint16_t port, int family,
                                                int socketType);

    /// Called once with the answer of resolveAsync(), from a lookup thread.
    using Answer = std::function<void(std::optional<SocketAddress>)>;
    /// What resolveAsync() did.
    struct AsyncResolve {
        bool immediate = false;                ///< answered at once (literal or kept answer)
        std::optional<SocketAddress> address;  ///< the answer, when immediate
        std::function<void()> giveUp;          ///< when pending: call once the caller's deadline passes
    };
    /// As resolve(), without blocking, for an event loop: a literal or a kept
    /// answer comes back at once; otherwise answer is called later from a
    /// lookup thread. The same limits hold: one lookup per name, at most
    /// maxLookups at once (a request beyond waits in line for a free one).
    /// Once giveUp() has returned, answer is not called any more, unless the
    /// call had already begun; the answer then still goes to the late cache.
    AsyncResolve resolveAsync(const std::string& host, std::uint16_t port, int family, int socketType,
                              Answer answer);

    /// Lookups running now, including those no check waits for any more.
    std::size_t lookupsRunning() const;

    /// Shared with the lookup threads, which may outlive the resolver (defined in the .cpp).
    struct State;

private:
    std::shared_ptr<State> state_;
};

/// The address in dotted (IPv4) or colon (IPv6) form; empty for anything else.
std::string socketAddressText(const SocketAddress& address);

/// The blocking way to the event loop's name resolution (NameService of the
/// calling thread's network namespace): c-ares first, this resolver's
/// getaddrinfo pool for what DNS cannot answer.
std::optional<SocketAddress> resolveFirst(const std::string& host, std::uint16_t port, int family, int socketType,
                                          const Deadline& deadline);
