/*
 * Maps address families to and from their names and normalises host text: trims blanks, strips
 * brackets from an IPv6 literal and adds them back. A family's enum value is its index in the name
 * table, so both orders must match.
 */
#include "model/host_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>

namespace {

constexpr std::array<const char*, 3> kFamilyNames{"any", "ipv4", "ipv6"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

const char* toString(AddressFamily family)
{
    const auto index = static_cast<std::size_t>(family);
    // An out-of-range value gives "any" instead of reading past the table.
    return index < kFamilyNames.size() ? kFamilyNames[index] : kFamilyNames[0];
}

std::optional<AddressFamily> addressFamilyFromString(std::string_view text)
{
    for (std::size_t i = 0; i < kFamilyNames.size(); ++i)
        if (text == kFamilyNames[i])
            return static_cast<AddressFamily>(i);
    return std::nullopt;
}

AddressFamily addressFamilyFromInt(std::int64_t value)
{
    // 2 maps to the family named "ipv6"; -1 or 3 give Any.
    return value >= 0 && value < static_cast<std::int64_t>(kFamilyNames.size()) ? static_cast<AddressFamily>(value)
                                                                                : AddressFamily::Any;
}

bool isIpv6Literal(const std::string& host)
{
    // A zone ("%eth0") names an interface; the address before it must parse.
    const std::string address = host.substr(0, host.find('%'));
    // "fe80::1%eth0" checks "fe80::1"; with "fe80::1%" the lengths differ by exactly one.
    if (address.size() != host.size() && host.size() == address.size() + 1)
        return false;  // a "%" without a zone
    in6_addr scratch{};
    return inet_pton(AF_INET6, address.c_str(), &scratch) == 1;
}

bool isAddressLiteral(const std::string& host)
{
    in_addr scratch{};
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || isIpv6Literal(host);
}

std::string plainHostText(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // "[]" is excluded, and "[example]" keeps its brackets because its inner text is not an IPv6
    // literal.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        std::string inner(text.substr(1, text.size() - 2));
        if (isIpv6Literal(inner))
            return inner;
    }
    return std::string(text);
}

std::string bracketedHostText(const std::string& host)
{
    return isIpv6Literal(host) ? "[" + host + "]" : host;
}
