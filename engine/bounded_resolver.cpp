#include "engine/bounded_resolver.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const noexcept { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

std::optional<SocketAddress> lookUp(const std::string& host, std::uint16_t port, int family, int socketType,
                                    int flags)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_flags = flags;
    const std::string service = std::to_string(port);
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr)
        return std::nullopt;
    AddrInfoPtr list(raw);
    if (list->ai_addrlen > sizeof(sockaddr_storage))
        return std::nullopt;
    SocketAddress address;
    std::memcpy(&address.storage, list->ai_addr, list->ai_addrlen);
    address.length = list->ai_addrlen;
    return address;
}

// Shared by the waiting check and the helper thread; whichever leaves last frees it.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<SocketAddress> result;
};

}  // namespace

std::optional<SocketAddress> resolveFirst(const std::string& host, std::uint16_t port, int family, int socketType,
                                          const Deadline& deadline)
{
    // Address literals never touch the network: no thread needed.
    if (auto numeric = lookUp(host, port, family, socketType, AI_NUMERICHOST | AI_NUMERICSERV))
        return numeric;

    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, host, port, family, socketType] {
            auto result = lookUp(host, port, family, socketType, AI_NUMERICSERV);
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (...) {
        return std::nullopt;  // no thread to spare: treat as a failed lookup
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_until(lock, deadline.end(), [&] { return pending->finished; }))
        return std::nullopt;
    return pending->result;
}
