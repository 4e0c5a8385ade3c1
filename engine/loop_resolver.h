#pragma once
// Name resolution for one event loop, without a thread per name:
//   - DNS and the hosts file through c-ares (DnsResolver) on the loop's own
//     sockets and timers, so a slow or dead zone delays only its own names;
//   - what DNS cannot answer (mDNS .local names, names only another NSS
//     source knows) through the system's getaddrinfo on the bounded pool of
//     lookup threads, off the loop;
//   - one lookup per name and family at a time; later checks join it;
//   - an answer that came after a check gave up on it is kept for a while,
//     as before, and renewed in the background as it ages;
//   - a failed lookup is remembered briefly, so a dead zone is not asked
//     again by every pass;
//   - queries go out at a steady pace rather than all at once, so that a
//     burst of answers fits the receive buffers of both ends. A check that gave up while its lookup waited for
//     a thread of the pool is no such failure: the lookup still runs.
// Single-threaded: every call on the loop's thread; answers too.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bounded_resolver.h"
#include "engine/dns_resolver.h"

struct NameCacheLimits {
    /// How long an answer that came late is used.
    std::chrono::milliseconds lateAnswerLifetime = std::chrono::minutes(10);
    /// Age after which using it also starts a fresh lookup in the background.
    std::chrono::milliseconds refreshAfter = std::chrono::seconds(10);
    /// How long a name that could not be resolved reads as such without a lookup.
    std::chrono::milliseconds failureLifetime = std::chrono::seconds(30);
};

class LoopResolver {
public:
    struct Hooks {
        /// Watch fd for the resolver (see DnsResolver::Watch); events go to onSocket().
        DnsResolver::Watch watch;
        /// From any thread: run the task on the loop's thread soon, or drop it
        /// once the loop has ended.
        std::function<void(std::function<void()>)> post;
    };
    using Answer = std::function<void(std::optional<SocketAddress>)>;
    struct Started {
        bool immediate = false;                ///< answered at once
        std::optional<SocketAddress> address;  ///< the answer, when immediate
        std::uint64_t id = 0;                  ///< when pending: for giveUp()
    };

    /// fallback: the getaddrinfo pool; BoundedResolver::instance() when null.
    LoopResolver(Hooks hooks, DnsSettings dns = {}, NameCacheLimits limits = {}, BoundedResolver* fallback = nullptr);
    ~LoopResolver();
    LoopResolver(const LoopResolver&) = delete;
    LoopResolver& operator=(const LoopResolver&) = delete;

    /// First address of host with the port set. A literal, a kept answer or a
    /// remembered failure comes back at once; otherwise answer is called
    /// later, on the loop, from onSocket(), onTimeouts() or a posted task.
    Started resolve(const std::string& host, std::uint16_t port, int family, int socketType, Answer answer);
    /// The caller's deadline passed: its answer is not called any more; the
    /// lookup goes on and its answer is kept for the next check.
    void giveUp(std::uint64_t id);

    void onSocket(int fd, bool readable, bool writable);
    /// When onTimeouts() is due; nothing while no DNS lookup runs.
    std::optional<std::chrono::steady_clock::time_point> nextTimeout() const;
    void onTimeouts();

    /// Closes the c-ares channels and their sockets while no lookup runs (the
    /// caches stay); the next lookup opens a channel again.
    void closeChannels();

    /// Lookups running now (DNS and the pool), including those no check waits for.
    std::size_t lookupsRunning() const { return running_.size(); }

private:
    using Key = std::pair<std::string, int>;  // host, family
    struct Waiter {
        std::uint64_t id;
        std::uint16_t port;
        Answer answer;
    };
    struct Running {
        std::vector<Waiter> waiters;
        bool abandoned = false;  // a check gave up on it: keep the answer
        int socketType = SOCK_STREAM;
    };
    struct Kept {
        SocketAddress address;
        std::chrono::steady_clock::time_point arrived;
    };

    void start(const Key& key, int socketType);
    void askDns(const Key& key);
    void askDnsNow(const Key& key);
    bool mayAskNow(std::chrono::steady_clock::time_point now);
    void askSystem(const Key& key, int socketType);
    void finish(const Key& key, std::optional<SocketAddress> address);
    void deliver();
    void prune(std::chrono::steady_clock::time_point now);
    DnsResolver& dns();
    void retireIdleChannels();

    Hooks hooks_;
    const DnsSettings settings_;
    const NameCacheLimits limits_;
    BoundedResolver& fallback_;
    // The channel new lookups go to, and earlier ones that still have lookups
    // (the system's configuration changed meanwhile), by generation.
    std::map<std::uint64_t, std::unique_ptr<DnsResolver>> channels_;
    std::uint64_t generation_ = 0;
    std::map<int, std::uint64_t> sockets_;  // fd -> generation
    std::chrono::steady_clock::time_point configCheckedAt_{};
    std::string configStamp_;

    std::deque<Key> waitingToAsk_;
    std::chrono::steady_clock::time_point windowStart_{};
    int askedInWindow_ = 0;

    std::map<Key, Running> running_;
    std::map<Key, Kept> late_;
    std::map<Key, std::chrono::steady_clock::time_point> failed_;
    std::chrono::steady_clock::time_point prunedAt_{};
    std::vector<std::pair<Answer, std::optional<SocketAddress>>> due_;
    std::uint64_t nextId_ = 1;
    // Set while resolve() starts a lookup that may end before it returns.
    const Key* starting_ = nullptr;
    bool startedDone_ = false;
    std::optional<SocketAddress> startedAddress_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
