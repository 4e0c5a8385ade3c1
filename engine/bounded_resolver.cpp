#include "engine/bounded_resolver.h"

#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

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

struct Pending {
    bool finished = false;
    bool abandoned = false;  // a check gave up on it: keep the answer when it comes
    std::optional<SocketAddress> result;
};

struct LateAnswer {
    SocketAddress address;
    Clock::time_point arrived;
};

}  // namespace

struct BoundedResolver::State {
    State(Lookup l, Limits lim) : lookup(std::move(l)), limits(lim) {}

    const Lookup lookup;
    const Limits limits;
    std::mutex mutex;
    std::condition_variable changed;  // a lookup finished
    std::map<Key, std::shared_ptr<Pending>> running;
    std::map<Key, LateAnswer> late;
};

namespace {

// Starts a lookup thread for key; the caller holds the lock and has checked
// that a slot is free. Nothing when no thread can be had.
std::shared_ptr<Pending> startLookup(const std::shared_ptr<BoundedResolver::State>& state, const Key& key)
{
    auto pending = std::make_shared<Pending>();
    state->running.emplace(key, pending);
    try {
        std::thread([state, key, pending] {
            auto result = state->lookup(std::get<0>(key), std::get<1>(key), std::get<2>(key));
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
            }
            state->changed.notify_all();
        }).detach();
    } catch (...) {
        state->running.erase(key);
        return nullptr;
    }
    return pending;
}

}  // namespace

BoundedResolver& BoundedResolver::instance()
{
    static BoundedResolver resolver(
        [](const std::string& host, int family, int socketType) {
            return lookUp(host, nullptr, family, socketType, 0);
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
    const std::string service = std::to_string(port);
    if (auto numeric = lookUp(host, service.c_str(), family, socketType, AI_NUMERICHOST | AI_NUMERICSERV))
        return numeric;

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

std::optional<SocketAddress> resolveFirst(const std::string& host, std::uint16_t port, int family, int socketType,
                                          const Deadline& deadline)
{
    return BoundedResolver::instance().resolve(host, port, family, socketType, deadline);
}
