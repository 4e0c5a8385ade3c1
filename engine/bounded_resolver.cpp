#include "engine/bounded_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <deque>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const noexcept { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

std::optional<SocketAddress> lookUp(const std::string& host, const char* service, int family, int socketType,
                                    int flags)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_flags = flags;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), service, &hints, &raw) != 0 || raw == nullptr)
        return std::nullopt;
    AddrInfoPtr list(raw);
    if (list->ai_addrlen > sizeof(sockaddr_storage))
        return std::nullopt;
    SocketAddress address;
    std::memcpy(&address.storage, list->ai_addr, list->ai_addrlen);
    address.length = list->ai_addrlen;
    return address;
}

SocketAddress withPort(SocketAddress address, std::uint16_t port)
{
    if (address.family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    else if (address.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    return address;
}

using Key = std::tuple<std::string, int, int>;  // host, family, socket type

// A caller of resolveAsync(): its answer and the port it asked for.
struct AsyncWaiter {
    std::uint64_t id;
    std::uint16_t port;
    BoundedResolver::Answer answer;
};

struct Pending {
    bool finished = false;
    bool abandoned = false;  // a check gave up on it: keep the answer when it comes
    std::optional<SocketAddress> result;
    std::vector<AsyncWaiter> waiters;
};

// An asynchronous request that found every slot taken.
struct Queued {
    Key key;
    AsyncWaiter waiter;
};

struct LateAnswer {
    SocketAddress address;
    Clock::time_point arrived;
};

}  // namespace

namespace {

// An address literal that literal() refused is of the wrong family for the
// request: no lookup can change that.
bool isRefusedLiteral(const std::string& host)
{
    in6_addr scratch{};
    const std::string address = host.substr(0, host.find('%'));
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, address.c_str(), &scratch) == 1;
}

}  // namespace

struct BoundedResolver::State {
    State(Lookup l, Limits lim) : lookup(std::move(l)), limits(lim) {}

    const Lookup lookup;
    const Limits limits;
    std::mutex mutex;
    std::condition_variable changed;  // a lookup finished
    std::map<Key, std::shared_ptr<Pending>> running;
    std::map<Key, LateAnswer> late;
    std::deque<Queued> queued;
    std::uint64_t nextWaiter = 1;
};

namespace {

std::vector<AsyncWaiter> startQueued(const std::shared_ptr<BoundedResolver::State>& state);

// Starts a lookup thread for key; the caller holds the lock and has checked
// that a slot is free. Nothing when no thread can be had.
std::shared_ptr<Pending> startLookup(const std::shared_ptr<BoundedResolver::State>& state, const Key& key)
{
    auto pending = std::make_shared<Pending>();
    state->running.emplace(key, pending);
    try {
        std::thread([state, key, pending] {
            auto result = state->lookup(std::get<0>(key), std::get<1>(key), std::get<2>(key));
            std::vector<AsyncWaiter> answered;
            std::vector<AsyncWaiter> failed;
            {
                std::lock_guard lock(state->mutex);
                pending->finished = true;
                pending->result = result;
                state->running.erase(key);
                if (pending->abandoned) {
                    const auto now = Clock::now();
                    std::erase_if(state->late, [&](const auto& entry) {
                        return now - entry.second.arrived >= state->limits.lateAnswerLifetime;
                    });
                    if (result)
                        state->late[key] = LateAnswer{*result, now};
                    else
                        state->late.erase(key);  // the name is gone: report it as such
                }
                answered = std::move(pending->waiters);
                failed = startQueued(state);
            }
            state->changed.notify_all();
            for (const AsyncWaiter& waiter : answered)
                waiter.answer(result ? std::optional<SocketAddress>(withPort(*result, waiter.port)) : std::nullopt);
            for (const AsyncWaiter& waiter : failed)
                waiter.answer(std::nullopt);
        }).detach();
    } catch (...) {
        state->running.erase(key);
        return nullptr;
    }
    return pending;
}

// Requests that waited in line join a lookup of their name, or start one
// while slots are free. The caller holds the lock; it answers the requests
// returned (no thread to spare: a failed lookup) once it has let go.
std::vector<AsyncWaiter> startQueued(const std::shared_ptr<BoundedResolver::State>& state)
{
    std::vector<AsyncWaiter> failed;
    while (!state->queued.empty()) {
        Queued& next = state->queued.front();
        std::shared_ptr<Pending> pending;
        if (const auto same = state->running.find(next.key); same != state->running.end())
            pending = same->second;
        else if (state->running.size() < state->limits.maxLookups)
            pending = startLookup(state, next.key);
        else
            break;
        if (pending)
            pending->waiters.push_back(std::move(next.waiter));
        else
            failed.push_back(std::move(next.waiter));
        state->queued.pop_front();
    }
    return failed;
}

}  // namespace

BoundedResolver& BoundedResolver::instance()
{
    static BoundedResolver resolver(
        [](const std::string& host, int family, int socketType) {
            // A name with addresses of both families gives the first in the
            // system's order, leaving out a family this machine has no
            // address of (AI_ADDRCONFIG). A target pinned to one family asks
            // for it plainly: the filter could only take that family away.
            return lookUp(host, nullptr, family, socketType, family == AF_UNSPEC ? AI_ADDRCONFIG : 0);
        },
        Limits{});
    return resolver;
}

BoundedResolver::BoundedResolver(Lookup lookup, Limits limits)
    : state_(std::make_shared<State>(std::move(lookup), limits))
{
}

std::size_t BoundedResolver::lookupsRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running.size();
}

std::optional<SocketAddress> BoundedResolver::resolve(const std::string& host, std::uint16_t port, int family,
                                                      int socketType, const Deadline& deadline)
{
    // Address literals never touch the network: no thread needed.
    if (auto numeric = literal(host, port, family, socketType))
        return numeric;
    if (isRefusedLiteral(host))
        return std::nullopt;

    const Key key{host, family, socketType};
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    std::shared_ptr<Pending> pending;
    for (;;) {
        if (const auto cached = state.late.find(key); cached != state.late.end()) {
            const auto age = Clock::now() - cached->second.arrived;
            if (age < state.limits.lateAnswerLifetime) {
                const SocketAddress address = cached->second.address;
                if (age >= state.limits.refreshAfter && state.running.count(key) == 0 &&
                    state.running.size() < state.limits.maxLookups) {
                    if (auto refresh = startLookup(state_, key))
                        refresh->abandoned = true;  // no one waits: its answer goes to the cache
                }
                return withPort(address, port);
            }
            state.late.erase(cached);
        }
        if (const auto same = state.running.find(key); same != state.running.end()) {
            pending = same->second;
            break;
        }
        if (state.running.size() < state.limits.maxLookups) {
            pending = startLookup(state_, key);
            if (!pending)
                return std::nullopt;  // no thread to spare: treat as a failed lookup
            break;
        }
        // Every slot is taken: wait for one, then look again (the name may
        // have been answered or started meanwhile).
        if (state.changed.wait_until(lock, deadline.end()) == std::cv_status::timeout)
            return std::nullopt;
    }
    if (!state.changed.wait_until(lock, deadline.end(), [&] { return pending->finished; })) {
        pending->abandoned = true;
        return std::nullopt;
    }
    if (!pending->result)
        return std::nullopt;
    return withPort(*pending->result, port);
}

std::optional<SocketAddress> BoundedResolver::literal(const std::string& host, std::uint16_t port, int family,
                                                      int socketType)
{
    // The usual case, a dotted IPv4 address, without the resolver's machinery;
    // anything else (other spellings, IPv6) the way getaddrinfo reads it.
    in_addr v4{};
    if ((family == AF_INET || family == AF_UNSPEC) && inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        SocketAddress address;
        auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
        in->sin_family = AF_INET;
        in->sin_addr = v4;
        in->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
        return address;
    }
    const std::string service = std::to_string(port);
    return lookUp(host, service.c_str(), family, socketType, AI_NUMERICHOST | AI_NUMERICSERV);
}


std::string socketAddressText(const SocketAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, text, sizeof text);
    else if (address.family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr, text, sizeof text);
    return text;
}

BoundedResolver::AsyncResolve BoundedResolver::resolveAsync(const std::string& host, std::uint16_t port, int family,
                                                            int socketType, Answer answer)
{
    AsyncResolve out;
    if ((out.address = literal(host, port, family, socketType)) || isRefusedLiteral(host)) {
        out.immediate = true;
        return out;
    }
    const Key key{host, family, socketType};
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    if (const auto cached = state.late.find(key); cached != state.late.end()) {
        const auto age = Clock::now() - cached->second.arrived;
        if (age < state.limits.lateAnswerLifetime) {
            out.immediate = true;
            out.address = withPort(cached->second.address, port);
            if (age >= state.limits.refreshAfter && state.running.count(key) == 0 &&
                state.running.size() < state.limits.maxLookups) {
                if (auto refresh = startLookup(state_, key))
                    refresh->abandoned = true;  // no one waits: its answer goes to the cache
            }
            return out;
        }
        state.late.erase(cached);
    }
    const std::uint64_t id = state.nextWaiter++;
    if (const auto same = state.running.find(key); same != state.running.end()) {
        same->second->waiters.push_back(AsyncWaiter{id, port, std::move(answer)});
    } else if (state.running.size() < state.limits.maxLookups && state.queued.empty()) {
        const auto pending = startLookup(state_, key);
        if (!pending) {
            out.immediate = true;  // no thread to spare: treat as a failed lookup
            return out;
        }
        pending->waiters.push_back(AsyncWaiter{id, port, std::move(answer)});
    } else {
        state.queued.push_back(Queued{key, AsyncWaiter{id, port, std::move(answer)}});
    }
    std::weak_ptr<State> weak = state_;
    out.giveUp = [weak, key, id] {
        const auto state = weak.lock();
        if (!state)
            return;
        std::lock_guard lock(state->mutex);
        std::erase_if(state->queued, [&](const Queued& q) { return q.waiter.id == id; });
        if (const auto running = state->running.find(key); running != state->running.end()) {
            auto& waiters = running->second->waiters;
            std::erase_if(waiters, [&](const AsyncWaiter& w) { return w.id == id; });
            running->second->abandoned = true;
        }
    };
    return out;
}
