/*
 * Turns command-line service texts into a protocol and port. A text is either a well-known name
 * from a fixed table or KIND/PORT, where KIND is tcp, udp, http or https. Names and kinds match
 * regardless of case, while ServiceArgument keeps the text as given. looksLikeService decides only
 * whether a word is meant as a service at all, so a malformed service is not taken for a host.
 * knownServiceNames renders the same table for the help text.
 */
#include "app/check/service_argument.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/check/text_concat.h"

namespace {

struct KnownName {
    std::string_view name;
    Protocol protocol;
    std::uint16_t port;
};

// Built once, on first use. Its order is the order of the help text, and ICMP entries carry port
// 0.
const std::vector<KnownName>& knownNames()
{
    static const std::vector<KnownName> names = {
        {"icmp", Protocol::ICMP, 0},   {"ping", Protocol::ICMP, 0},      {"ftp", Protocol::TCP, 21},
        {"ssh", Protocol::TCP, 22},    {"smtp", Protocol::TCP, 25},      {"dns", Protocol::UDP, 53},
        {"ntp", Protocol::UDP, 123},   {"snmp", Protocol::UDP, 161},     {"ike", Protocol::UDP, 500},
        {"openvpn", Protocol::UDP, 1194}, {"http", Protocol::HTTP, 80}, {"https", Protocol::HTTPS, 443},
    };
    return names;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // Each character is passed as unsigned char, as tolower requires for values outside ASCII.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

const KnownName* findName(std::string_view text)
{
    const std::string key = lower(text);
    for (const auto& n : knownNames())
        if (n.name == key)
            return &n;
    return nullptr;
}

std::optional<Protocol> protocolWithPort(std::string_view kind)
{
    const std::string key = lower(kind);
    if (key == "tcp") return Protocol::TCP;
    if (key == "udp") return Protocol::UDP;
    if (key == "http") return Protocol::HTTP;
    if (key == "https") return Protocol::HTTPS;
    return std::nullopt;
}

std::optional<std::uint16_t> portNumber(std::string_view text)
{
    // The five-digit limit keeps stoi within int. "99999" passes this test and is refused by the
    // range check below, as is "0".
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](unsigned char c) {
            return std::isdigit(c);
        }))
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool looksLikeService(std::string_view text)
{
    return text.find('/') != std::string_view::npos || findName(text) != nullptr;
}

std::optional<ServiceArgument> parseServiceArgument(std::string_view text, std::string* error)
{
    const auto fail = [&](std::string why) -> std::optional<ServiceArgument> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    // A known name is matched before any slash is parsed, and the text keeps the user's case:
    // "SSH" gives text SSH, TCP, port 22.
    if (const KnownName* known = findName(text))
        return ServiceArgument{std::string(text), known->protocol, known->port};

    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return fail(concat({"unknown service '", text, "'"}));
    const std::string_view kind = text.substr(0, slash);
    const std::string_view port = text.substr(slash + 1);
    // icmp is a known name only without a port, so "icmp/7" reaches this line and gets its own
    // message.
    if (lower(kind) == "icmp")
        return fail(concat({"'", text, "': icmp takes no port"}));
    const auto protocol = protocolWithPort(kind);
    if (!protocol)
        return fail(concat({"'", text, "': unknown kind '", kind,
                            "' (use icmp, tcp/PORT, udp/PORT, http/PORT or https/PORT)"}));
    const auto number = portNumber(port);
    if (!number)
        return fail(concat({"'", text, "': the port must be a number from 1 to 65535"}));
    return ServiceArgument{std::string(text), *protocol, *number};
}

std::string knownServiceNames()
{
    std::string out;
    std::size_t lineStart = 0;
    for (const auto& n : knownNames()) {
        // ICMP shows as plain icmp and the rest as lowercase protocol/port, e.g. "ftp (tcp/21)".
        const std::string target = n.protocol == Protocol::ICMP
                                       ? std::string("icmp")
                                       : concat({lower(toString(n.protocol)), "/", std::to_string(n.port)});
        const std::string item = concat({n.name, " (", target, ")"});
        if (!out.empty()) {
            out += ",";
            // Wraps before an item that would take the line past 70 characters, counted from just
            // after the two-space indent. The comma stays at the end of the previous line.
            if (out.size() - lineStart + item.size() > 70) {
                out += "\n  ";
                lineStart = out.size();
            } else {
                out += " ";
            }
        }
        out += item;
    }
    return out;
}
