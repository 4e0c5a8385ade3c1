#pragma once
// Name resolution that gives up when the check's deadline passes: the system
// resolver cannot be interrupted, so a name that is not numeric is resolved
// on a helper thread that may outlive the wait and cleans up after itself.
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/deadline.h"

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

/// First address of host and port for the family (AF_INET, AF_UNSPEC, ...) and
/// socket type; nothing when resolution fails or does not finish in time.
std::optional<SocketAddress> resolveFirst(const std::string& host, std::uint16_t port, int family, int socketType,
                                          const Deadline& deadline);
