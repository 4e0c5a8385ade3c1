/*
 * Reorders resolved addresses into the order glibc's getaddrinfo would give them. For each address
 * it asks the kernel which source address would be used. It then sorts by RFC 3484 rules that
 * compare the scope, label, precedence and common prefix of destination and source. Position in
 * the input breaks the last ties. IPv4 addresses are read in IPv4-mapped form, so one pair of
 * tables serves both families.
 */
#include "engine/address_order.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/unique_fd.h"

namespace {

// An address as IPv6 (IPv4 as ::ffff:a.b.c.d), the way the tables read it.
in6_addr asIpv6(const SocketAddress& a)
{
    in6_addr out{};
    if (a.family() == AF_INET6) {
        out = reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_addr;
    } else {
        out.s6_addr[10] = 0xff;
        out.s6_addr[11] = 0xff;
        std::memcpy(&out.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr, 4);
    }
    return out;
}

bool inPrefix(const in6_addr& a, const std::uint8_t* prefix, int bits)
{
    // Compares the first bits bits, most significant first; a bits of 0 matches every address.
    for (int i = 0; i < bits; ++i) {
        const int byte = i / 8, bit = 7 - i % 8;
        if (((a.s6_addr[byte] >> bit) & 1) != ((prefix[byte] >> bit) & 1))
            return false;
    }
    return true;
}

struct Entry {
    std::uint8_t prefix[16];
    int bits;
    int value;
};

// glibc's default tables, most specific first.
const Entry kPrecedence[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, 50},
    {{0x20, 0x02}, 16, 30},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96, 10},
    {{}, 96, 20},
    {{}, 0, 40},
};
const Entry kLabel[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, 0},
    {{0x20, 0x01, 0, 0}, 32, 7},
    {{0x20, 0x02}, 16, 2},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96, 4},
    {{0xfe, 0xc0}, 10, 5},
    {{0xfc}, 7, 6},
    {{}, 96, 3},
    {{}, 0, 1},
};

// Returns the value of the first matching entry, so table order decides. Both tables end with a
// 0-bit entry that matches everything, so the fallback 0 is not reached for them.
int lookUp(const Entry* table, std::size_t count, const in6_addr& a)
{
    for (std::size_t i = 0; i < count; ++i)
        if (inPrefix(a, table[i].prefix, table[i].bits))
            return table[i].value;
    return 0;
}

int precedence(const in6_addr& a) { return lookUp(kPrecedence, std::size(kPrecedence), a); }
int label(const in6_addr& a) { return lookUp(kLabel, std::size(kLabel), a); }

// Scope as RFC 3484 numbers it: 2 link-local (and loopback), 5 site-local,
// 14 global; IPv4 loopback and link-local count as link-local.
int scope(const SocketAddress& address)
{
    if (address.family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr);
        return v4[0] == 127 || (v4[0] == 169 && v4[1] == 254) ? 2 : 14;
    }
    const in6_addr a = asIpv6(address);
    if (IN6_IS_ADDR_MULTICAST(&a))
        return a.s6_addr[1] & 0x0f;
    if (IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_LOOPBACK(&a))
        return 2;
    if (IN6_IS_ADDR_SITELOCAL(&a))
        return 5;
    return 14;
}

int commonPrefixBits(const in6_addr& a, const in6_addr& b)
{
    int bits = 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t x = a.s6_addr[i] ^ b.s6_addr[i];
        if (x == 0) {
            bits += 8;
            continue;
        }
        // Whole equal bytes add 8 each. In the first byte that differs, the zero bits of the XOR
        // above its highest set bit are added. Bytes 0xa0 and 0xb0 after one equal byte give 8 + 3
        // = 11; equal addresses give 128.
        for (int bit = 7; bit >= 0 && !((x >> bit) & 1); --bit)
            ++bits;
        break;
    }
    return bits;
}

struct Candidate {
    SocketAddress destination;
    std::optional<SocketAddress> source;  // none: no route to it
    std::size_t index;
};

// The source address the kernel would use for it: a UDP socket connected
// (nothing is sent).
std::optional<SocketAddress> sourceFor(const SocketAddress& destination)
{
    // Any failure here, whether no socket, no route or no name, leaves the address without a
    // source, which Rule 1 then puts after every address that has one.
    UniqueFd fd(::socket(destination.family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!fd)
        return std::nullopt;
    SocketAddress to = destination;
    // The port is set on a copy; the caller's address keeps its own.
    if (to.family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&to.storage)->sin_port = htons(9);
    else
        reinterpret_cast<sockaddr_in6*>(&to.storage)->sin6_port = htons(9);
    if (::connect(fd.get(), to.get(), to.length) != 0)
        return std::nullopt;
    SocketAddress source;
    socklen_t length = sizeof source.storage;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&source.storage), &length) != 0)
        return std::nullopt;
    source.length = length;
    return source;
}

// True when a goes before b (RFC 3484 section 6, the rules glibc applies).
bool before(const Candidate& a, const Candidate& b)
{
    // Rule 1: avoid unusable destinations.
    if (a.source.has_value() != b.source.has_value())
        return a.source.has_value();
    // Rules 2 and 5 compare a destination with its own source, so they apply only when both
    // candidates have one.
    if (a.source && b.source) {
        // Rule 2: prefer matching scope.
        const bool aScope = scope(a.destination) == scope(*a.source);
        const bool bScope = scope(b.destination) == scope(*b.source);
        if (aScope != bScope)
            return aScope;
        // Rule 5: prefer matching label.
        const bool aLabel = label(asIpv6(a.destination)) == label(asIpv6(*a.source));
        const bool bLabel = label(asIpv6(b.destination)) == label(asIpv6(*b.source));
        if (aLabel != bLabel)
            return aLabel;
    }
    // Rule 6: prefer higher precedence.
    const int aPrecedence = precedence(asIpv6(a.destination)), bPrecedence = precedence(asIpv6(b.destination));
    if (aPrecedence != bPrecedence)
        return aPrecedence > bPrecedence;
    // Rule 8: prefer smaller scope.
    if (scope(a.destination) != scope(b.destination))
        return scope(a.destination) < scope(b.destination);
    // Rule 9: longest matching prefix (IPv6).
    if (a.source && b.source && a.destination.family() == AF_INET6 && b.destination.family() == AF_INET6) {
        const int aBits = commonPrefixBits(asIpv6(a.destination), asIpv6(*a.source));
        const int bBits = commonPrefixBits(asIpv6(b.destination), asIpv6(*b.source));
        if (aBits != bBits)
            return aBits > bBits;
    }
    // Rule 10: as they came.
    return a.index < b.index;
}

}  // namespace

std::vector<SocketAddress> inSystemAddressOrder(std::vector<SocketAddress> addresses)
{
    // Zero or one address is returned unchanged, without opening any socket.
    if (addresses.size() < 2)
        return addresses;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        candidates.push_back(Candidate{addresses[i], sourceFor(addresses[i]), i});
    std::sort(candidates.begin(), candidates.end(), before);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        addresses[i] = candidates[i].destination;
    return addresses;
}
