#pragma once
// Reads a pasted or loaded list of hosts: one a line, or several separated by
// commas or blanks; "#" starts a comment. Accepts host names, IPv4 addresses
// and IPv6 addresses with or without brackets. Every entry it cannot take is
// reported with its line and the reason, never silently dropped.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class HostListProblem {
    BadSyntax,   ///< neither a host name nor an address; also binary junk
    TooLong,     ///< a name longer than DNS allows, or an overlong line
    Duplicate,   ///< the same host came earlier in the list
    TooMany,     ///< beyond the most hosts one list may add
    // Decided by those who add the hosts, not by the parser:
    Present,     ///< already monitored
    Unresolved,  ///< the name does not resolve
};

struct HostListEntry {
    std::size_t line = 0;  ///< 1-based
    std::string host;      ///< as the probes use it: IPv6 without brackets
    std::string key;       ///< the comparison form: lower case, IPv6 canonical
};

struct HostListRefusal {
    std::size_t line = 0;  ///< 1-based
    std::string text;      ///< the entry (or line) refused, shortened to be shown
    HostListProblem problem = HostListProblem::BadSyntax;
};

struct HostList {
    std::vector<HostListEntry> hosts;
    std::vector<HostListRefusal> refused;  ///< in line order
};

namespace hostlist {

/// Longest host name DNS can carry, and longest label.
inline constexpr std::size_t kMaxNameLength = 253;
inline constexpr std::size_t kMaxLabelLength = 63;
/// A line longer than this is refused whole: no list has such lines on purpose.
inline constexpr std::size_t kMaxLineLength = 4096;
/// The most hosts one list adds; later ones are refused.
inline constexpr std::size_t kMaxHosts = 10000;
/// Refused texts are cut to this many bytes (on a character boundary) for display.
inline constexpr std::size_t kShownTextLength = 60;

/// The comparison form of one host, or empty when the text is not a host.
/// Names compare without case and without a final dot; IPv6 addresses in
/// their canonical form, so "[::1]" and "0::1" are the same host.
std::string hostKey(std::string_view host);

} // namespace hostlist

/// Parses the whole text. Pure: no lookups, no I/O.
HostList parseHostList(std::string_view text);
