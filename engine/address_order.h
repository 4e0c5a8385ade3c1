#pragma once
// The order in which the system's getaddrinfo (glibc) puts the addresses of
// a name: RFC 3484 destination selection with glibc's default tables, where
// any usable IPv6 address comes before IPv4. c-ares sorts by the newer
// RFC 6724 tables instead (IPv4 before unique-local IPv6, say), so its
// answers are put in this order to check the address the system would.
// /etc/gai.conf is not read.
#include <vector>

#include "engine/bounded_resolver.h"

/// addresses sorted as getaddrinfo would; stable for equals.
std::vector<SocketAddress> inSystemAddressOrder(std::vector<SocketAddress> addresses);
