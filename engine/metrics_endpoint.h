#pragma once
// A small HTTP server that answers GET /metrics with the exposition of a
// snapshot taken at each scrape. One thread runs an epoll loop for every
// connection: a scrape is cheap, and a thread per connection would let a
// crowd of idle clients cost a thread each.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "engine/metrics_snapshot.h"

class MetricsEndpoint {
public:
    using SnapshotSource = std::function<MetricsSnapshot()>;

    /// Limits of what a client may ask of the endpoint.
    struct Limits {
        std::size_t maxRequestBytes = 8192;  ///< a longer request head is answered 431 and closed
        int requestTimeoutMs = 2000;         ///< a request not complete by then is closed
        int maxConnections = 8;              ///< further connections are closed at once
    };

    /// Listens on "ADDR:PORT" ("127.0.0.1:9788", "[::1]:9788"; port 0 picks a
    /// free one) and serves snapshots from source, called on the endpoint's
    /// thread. The endpoint, or why it could not listen.
    static std::variant<std::unique_ptr<MetricsEndpoint>, std::string> start(const std::string& listen,
                                                                            SnapshotSource source);
    static std::variant<std::unique_ptr<MetricsEndpoint>, std::string> start(const std::string& listen,
                                                                            SnapshotSource source,
                                                                            Limits limits);

    /// Stops the loop and closes every connection.
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    /// The port listened on (the chosen one when 0 was asked for).
    int port() const;
    /// The address listened on as "ADDR:PORT".
    std::string address() const;

    struct Impl;
    /// Used by start(): takes over a running loop.
    explicit MetricsEndpoint(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

/// Why "ADDR:PORT" cannot be listened on as written; empty when it can be
/// (a numeric IPv4 or bracketed IPv6 address, or "localhost", and a port).
std::string listenAddressError(const std::string& listen);

/// Whether "ADDR:PORT" names a loopback address (127.0.0.0/8, ::1,
/// "localhost"): anything else exposes the watched host names to the network.
bool isLoopbackListenAddress(const std::string& listen);
