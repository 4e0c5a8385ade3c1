#pragma once
// One c-ares channel, driven by the event loop that owns it: every lookup is
// a few datagrams on sockets the loop watches, so a thousand names cost no
// thread each, and a zone whose server never answers holds up only its own
// names. Reads the system's configuration (/etc/resolv.conf, the order of
// /etc/hosts and DNS from /etc/nsswitch.conf) unless told the servers.
// Single-threaded: every call on the owning loop's thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "engine/bounded_resolver.h"

struct DnsSettings {
    /// "address:port,..." to ask instead of the system's name servers (tests).
    std::string servers;
    /// Time for one try, and tries per server; 0 keeps the configuration's.
    std::chrono::milliseconds tryTimeout{0};
    int tries = 0;
};

class DnsResolver {
public:
    enum class Outcome {
        Found,       ///< an address
        NoAddress,   ///< DNS and the hosts file know no address: another source may
        Unanswered,  ///< the name servers did not answer in time
        Failed,      ///< the lookup could not run
    };
    using Answer = std::function<void(Outcome, std::optional<SocketAddress>)>;
    /// The loop should watch fd for reading and/or writing; neither: forget it.
    using Watch = std::function<void(int fd, bool readable, bool writable)>;

    DnsResolver(const DnsSettings& settings, Watch watch);
    /// Lookups still running end without their answers being called.
    ~DnsResolver();
    DnsResolver(const DnsResolver&) = delete;
    DnsResolver& operator=(const DnsResolver&) = delete;

    /// False when c-ares could not start; every lookup then fails.
    bool usable() const { return channel_ != nullptr; }
    /// It could not start because the process had no descriptor to spare
    /// (to read the configuration with): worth making again once it has.
    bool startedShortOfDescriptors() const { return startedShort_; }

    /// First address of host for the family (AF_INET, AF_INET6, AF_UNSPEC) in
    /// the system's order (inSystemAddressOrder), port 0. The answer may be called before this
    /// returns (a name from the hosts file), else from process().
    void lookUp(const std::string& host, int family, Answer answer);

    /// After the loop saw fd ready.
    void process(int fd, bool readable, bool writable);
    /// Ends the tries whose time is up; call once nextTimeout() has passed.
    void processTimeouts();
    /// When processTimeouts() is due; nothing while no lookup runs.
    std::optional<std::chrono::steady_clock::time_point> nextTimeout() const;

    /// Lookups not answered yet.
    std::size_t pending() const { return pending_; }

private:
    static void onSocketState(void* self, int fd, int readable, int writable);
    static void onAnswer(void* arg, int status, int timeouts, struct ares_addrinfo* result);

    struct ares_channeldata* channel_ = nullptr;
    Watch watch_;
    std::size_t pending_ = 0;
    bool closing_ = false;
    bool startedShort_ = false;
};
