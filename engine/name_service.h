#pragma once
// The name resolution of the event loop (LoopResolver: c-ares, the hosts
// file, the getaddrinfo pool as fallback, the same caches) for callers that
// block: the synchronous checks, and with them the command-line checker. One
// small loop thread per network namespace serves every caller there; after
// a moment without work it ends and closes its descriptors, keeping what the
// caches hold, and starts again on the next request.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "engine/bounded_resolver.h"
#include "engine/deadline.h"

class LoopResolver;

class NameService {
public:
    /// The service of the calling thread's network namespace.
    static std::shared_ptr<NameService> forThisNamespace();

    NameService();
    ~NameService();
    NameService(const NameService&) = delete;
    NameService& operator=(const NameService&) = delete;

    /// First address of host with the port set, or nothing when it does not
    /// resolve before the deadline (the lookup then goes on, and its answer
    /// serves the next caller).
    std::optional<SocketAddress> resolve(const std::string& host, std::uint16_t port, int family, int socketType,
                                         const Deadline& deadline);

private:
    void post(std::function<void()> task);
    void run();
    void watch(int fd, bool readable, bool writable);

    std::weak_ptr<NameService> self_;
    UniqueFd epoll_;
    UniqueFd wake_;
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
    std::unique_ptr<LoopResolver> names_;  ///< the loop thread's, while one runs
};
