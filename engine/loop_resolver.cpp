#include "engine/loop_resolver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/descriptor_limit.h"
#include "model/host_address.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the system's resolver configuration is looked at for changes,
// and the machine's addresses for the families it has.
constexpr auto kConfigCheckEvery = std::chrono::seconds(2);
constexpr auto kFamiliesCheckEvery = std::chrono::seconds(1);
// The pace of new DNS lookups: at most this many (each an A and an AAAA
// query) per window, a few thousand a second.
constexpr int kLookupsPerWindow = 64;
constexpr auto kPaceWindow = std::chrono::milliseconds(25);

SocketAddress withPort(SocketAddress address, std::uint16_t port)
{
    if (address.family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    else if (address.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    return address;
}

// mDNS names: only the system's resolver (nss-mdns, say) knows them; a DNS
// server would only say no, or not answer at all.
bool isMulticastDnsName(std::string host)
{
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    return host == "local" || (host.size() > 6 && host.compare(host.size() - 6, 6, ".local") == 0);
}

// The family to ask for a request of any family, as getaddrinfo's
// AI_ADDRCONFIG chooses it: leave out a family the machine has no address of
// (besides loopback); with neither, or both, ask for both.
int familyToAsk(int family)
{
    if (family != AF_UNSPEC)
        return family;  // pinned to one: asked plainly, as before
    static thread_local Clock::time_point checkedAt{};
    static thread_local int asked = AF_UNSPEC;
    const auto now = Clock::now();
    if (checkedAt != Clock::time_point{} && now - checkedAt < kFamiliesCheckEvery)
        return asked;
    checkedAt = now;
    bool v4 = false, v6 = false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || !(i->ifa_flags & IFF_UP))
                continue;
            if (i->ifa_addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
                v4 = v4 || in->sin_addr.s_addr != htonl(INADDR_LOOPBACK);
            } else if (i->ifa_addr->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
                v6 = v6 || !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
            }
        }
        ::freeifaddrs(list);
    }
    asked = v4 == v6 ? AF_UNSPEC : (v4 ? AF_INET : AF_INET6);
    return asked;
}

// What identifies the state of the files c-ares reads once per channel.
std::string configStamp()
{
    std::string stamp;
    for (const char* path : {"/etc/resolv.conf", "/etc/nsswitch.conf"}) {
        struct stat st {};
        if (::stat(path, &st) == 0)
            stamp += std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                     std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ';';
        else
            stamp += "-;";
    }
    return stamp;
}

}  // namespace

LoopResolver::LoopResolver(Hooks hooks, DnsSettings dns, NameCacheLimits limits, BoundedResolver* fallback)
    : hooks_(std::move(hooks)),
      settings_(std::move(dns)),
      limits_(limits),
      fallback_(fallback ? *fallback : BoundedResolver::instance())
{
}

LoopResolver::~LoopResolver()
{
    *alive_ = false;
    due_.clear();
    running_.clear();
    channels_.clear();  // ends their lookups without answers
}

DnsResolver& LoopResolver::dns()
{
    const auto now = Clock::now();
    const bool system = settings_.servers.empty();
    if (!channels_.empty() && channels_.count(generation_) != 0) {
        DnsResolver& current = *channels_.at(generation_);
        // One that could not start for want of a descriptor is made again
        // as soon as one is to be had.
        if (current.startedShortOfDescriptors() && !shortOfDescriptors()) {
            if (system) {
                configCheckedAt_ = now;
                configStamp_ = configStamp();
            }
        } else {
            if (!system || now - configCheckedAt_ < kConfigCheckEvery)
                return current;
            configCheckedAt_ = now;
            std::string stamp = configStamp();
            if (stamp == configStamp_)
                return current;
            configStamp_ = std::move(stamp);
        }
    } else if (system) {
        configCheckedAt_ = now;
        configStamp_ = configStamp();
    }
    // A new channel reads the configuration as it is now; the old one ends
    // the lookups it has and goes.
    const std::uint64_t generation = ++generation_;
    channels_[generation] = std::make_unique<DnsResolver>(settings_, [this, generation](int fd, bool r, bool w) {
        if (r || w)
            sockets_[fd] = generation;
        else
            sockets_.erase(fd);
        if (hooks_.watch)
            hooks_.watch(fd, r, w);
    });
    retireIdleChannels();
    return *channels_.at(generation);
}

void LoopResolver::closeChannels()
{
    if (!running_.empty() || !waitingToAsk_.empty())
        return;
    channels_.clear();
    sockets_.clear();
}

void LoopResolver::retireIdleChannels()
{
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->first != generation_ && it->second->pending() == 0)
            it = channels_.erase(it);
        else
            ++it;
    }
}

LoopResolver::Started LoopResolver::resolve(const std::string& host, std::uint16_t port, int family,
                                            int socketType, Answer answer)
{
    Started out;
    // Address literals never touch the network; one of the wrong family
    // cannot become right by a lookup.
    if ((out.address = BoundedResolver::literal(host, port, family, socketType)) || isAddressLiteral(host)) {
        out.immediate = true;
        return out;
    }
    const auto now = Clock::now();
    prune(now);
    const Key key{host, family};
    const auto kept = late_.find(key);
    if (kept != late_.end() && now - kept->second.arrived < limits_.lateAnswerLifetime) {
        out.immediate = true;
        out.address = withPort(kept->second.address, port);
        if (now - kept->second.arrived >= limits_.refreshAfter && running_.count(key) == 0) {
            running_[key].abandoned = true;  // no one waits: its answer goes to the cache
            start(key, socketType);
        }
        return out;
    }
    if (const auto failed = failed_.find(key);
        failed != failed_.end() && now - failed->second < limits_.failureLifetime) {
        out.immediate = true;
        return out;
    }
    out.id = nextId_++;
    if (const auto same = running_.find(key); same != running_.end()) {
        same->second.waiters.push_back(Waiter{out.id, port, std::move(answer)});
        return out;
    }
    running_[key].socketType = socketType;
    // The lookup may end before start() returns (a name of the hosts file).
    starting_ = &key;
    startedDone_ = false;
    start(key, socketType);
    starting_ = nullptr;
    if (startedDone_) {
        out.immediate = true;
        if (startedAddress_)
            out.address = withPort(*startedAddress_, port);
        startedAddress_.reset();
        return out;
    }
    running_.at(key).waiters.push_back(Waiter{out.id, port, std::move(answer)});
    return out;
}

void LoopResolver::start(const Key& key, int socketType)
{
    running_[key].socketType = socketType;
    if (isMulticastDnsName(key.first))
        askSystem(key, socketType);
    else
        askDns(key);
}

bool LoopResolver::mayAskNow(Clock::time_point now)
{
    if (now - windowStart_ >= kPaceWindow) {
        windowStart_ = now;
        askedInWindow_ = 0;
    }
    if (askedInWindow_ >= kLookupsPerWindow)
        return false;
    ++askedInWindow_;
    return true;
}

void LoopResolver::askDns(const Key& key)
{
    if (!waitingToAsk_.empty() || !mayAskNow(Clock::now())) {
        waitingToAsk_.push_back(key);
        return;
    }
    askDnsNow(key);
}

void LoopResolver::askDnsNow(const Key& key)
{
    DnsResolver& channel = dns();
    if (!channel.usable()) {
        askSystem(key, running_[key].socketType);
        return;
    }
    channel.lookUp(key.first, familyToAsk(key.second),
                   [this, key](DnsResolver::Outcome outcome, std::optional<SocketAddress> address) {
                       if (outcome == DnsResolver::Outcome::NoAddress) {
                           // Not in DNS nor in the hosts file: another source
                           // of the system's may know it.
                           const auto found = running_.find(key);
                           askSystem(key, found != running_.end() ? found->second.socketType : SOCK_STREAM);
                           return;
                       }
                       finish(key, std::move(address));
                   });
}

void LoopResolver::askSystem(const Key& key, int socketType)
{
    // The pool's answer comes on one of its threads: handed to the loop.
    std::weak_ptr<bool> alive = alive_;
    auto post = hooks_.post;
    auto lookup = fallback_.resolveAsync(
        key.first, 0, key.second, socketType, [this, alive, post, key](std::optional<SocketAddress> address) {
            if (post)
                post([this, alive, key, address] {
                    const auto living = alive.lock();
                    if (!living || !*living)
                        return;
                    finish(key, address);
                    deliver();
                });
        });
    if (lookup.immediate)
        finish(key, std::move(lookup.address));
}

void LoopResolver::finish(const Key& key, std::optional<SocketAddress> address)
{
    const auto found = running_.find(key);
    if (found == running_.end())
        return;
    Running ended = std::move(found->second);
    running_.erase(found);
    const auto now = Clock::now();
    if (address) {
        failed_.erase(key);
        if (ended.abandoned)
            late_[key] = Kept{*address, now};
    } else if (!shortOfDescriptors()) {
        // The name is gone or its servers are silent: say so for a while.
        // (A lookup that could not open a socket or read the resolver's
        // files says nothing about the name: the next check asks again.)
        late_.erase(key);
        failed_[key] = now;
    }
    if (starting_ && *starting_ == key) {
        startedDone_ = true;
        startedAddress_ = address;
    }
    for (Waiter& waiter : ended.waiters)
        due_.emplace_back(std::move(waiter.answer),
                          address ? std::optional<SocketAddress>(withPort(*address, waiter.port)) : std::nullopt);
}

void LoopResolver::deliver()
{
    // After c-ares has returned: an answer may start the check's next step,
    // or another lookup.
    while (!due_.empty()) {
        auto batch = std::move(due_);
        due_.clear();
        for (auto& [answer, address] : batch)
            answer(std::move(address));
    }
}

void LoopResolver::giveUp(std::uint64_t id)
{
    for (auto& [key, running] : running_) {
        const auto before = running.waiters.size();
        std::erase_if(running.waiters, [&](const Waiter& w) { return w.id == id; });
        if (running.waiters.size() != before) {
            running.abandoned = true;
            return;
        }
    }
}

void LoopResolver::onSocket(int fd, bool readable, bool writable)
{
    if (const auto found = sockets_.find(fd); found != sockets_.end()) {
        if (const auto channel = channels_.find(found->second); channel != channels_.end())
            channel->second->process(fd, readable, writable);
    }
    retireIdleChannels();
    deliver();
}

std::optional<Clock::time_point> LoopResolver::nextTimeout() const
{
    std::optional<Clock::time_point> next;
    if (!waitingToAsk_.empty())
        next = windowStart_ + kPaceWindow;
    for (const auto& [generation, channel] : channels_) {
        const auto at = channel->nextTimeout();
        if (at && (!next || *at < *next))
            next = at;
    }
    return next;
}

void LoopResolver::onTimeouts()
{
    const auto now = Clock::now();
    while (!waitingToAsk_.empty() && mayAskNow(now)) {
        const Key key = std::move(waitingToAsk_.front());
        waitingToAsk_.pop_front();
        askDnsNow(key);
    }
    for (const auto& [generation, channel] : channels_)
        channel->processTimeouts();
    retireIdleChannels();
    deliver();
}

void LoopResolver::prune(Clock::time_point now)
{
    if (now - prunedAt_ < std::chrono::seconds(1))
        return;
    prunedAt_ = now;
    std::erase_if(late_, [&](const auto& entry) { return now - entry.second.arrived >= limits_.lateAnswerLifetime; });
    std::erase_if(failed_, [&](const auto& entry) { return now - entry.second >= limits_.failureLifetime; });
}
