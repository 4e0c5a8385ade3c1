#pragma once
// Host texts as people type them: names, dotted IPv4 addresses and IPv6
// addresses, the latter also in the bracket form of URLs ("[2001:db8::1]").
// Everything past the target dialog and the configuration file sees the
// plain form only, so that "[::1]" and "::1" are one host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Which addresses a target's probes may use.
enum class AddressFamily : std::int32_t { Any = 0, IPv4 = 1, IPv6 = 2 };

/// "any", "ipv4", "ipv6" (the configuration file's words).
const char* toString(AddressFamily family);
/// The family named by one of those words; nothing for anything else.
std::optional<AddressFamily> addressFamilyFromString(std::string_view text);
/// The family stored as a number (0, 1, 2); Any for anything else.
AddressFamily addressFamilyFromInt(std::int64_t value);

/// True for an IPv6 address literal, optionally with a zone ("fe80::1%eth0").
bool isIpv6Literal(const std::string& host);
/// True for a dotted IPv4 or an IPv6 address literal (no brackets).
bool isAddressLiteral(const std::string& host);

/// The host without white space around it and, for a bracketed IPv6
/// literal, without its brackets; any other text comes back trimmed only.
std::string plainHostText(std::string_view text);

/// The host as it goes into a Host header or URL: an IPv6 literal in
/// brackets, anything else as it is.
std::string bracketedHostText(const std::string& host);
