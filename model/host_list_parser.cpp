/*
 * Turns free text into a list of hosts to monitor and a list of refusals. parseHostList cuts the
 * text into lines, drops comments and refuses whole lines that are too long or are not printable
 * UTF-8, then splits each line at separators. hostlist::hostKey reduces each entry to a comparison
 * key, using the helpers for IPv6, IPv4 and names; the key decides both validity and duplicates.
 * The stored host keeps the entry's own spelling without brackets, and refused texts pass through
 * shown so they stay short on display.
 */
#include "model/host_list_parser.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace {

bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == ';';
}

// Valid UTF-8 without control characters (tabs aside): anything else is junk
// from a binary file, refused as one line instead of as many fragments.
bool isPrintableText(std::string_view line)
{
    // Walks one character at a time. An ASCII byte must not be a control character other than tab,
    // and a lead byte decides how many continuation bytes (each 10xxxxxx) must follow inside the
    // line; 0x80..0xc1 as a lead byte is refused.
    std::size_t i = 0;
    while (i < line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        int follow = c >= 0xf0 && c <= 0xf4 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
        if (follow < 0 || i + static_cast<std::size_t>(follow) >= line.size())
            return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(line[i + static_cast<std::size_t>(k)]) & 0xc0) != 0x80)
                return false;
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

std::string shown(std::string_view text)
{
    if (text.size() <= hostlist::kShownTextLength)
        return std::string(text);
    // Backs up while the byte at the cut is a continuation byte, so the cut lands on a character's
    // first byte and that character is dropped whole; the result is at most kShownTextLength bytes
    // plus the three-byte ellipsis.
    std::size_t cut = hostlist::kShownTextLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";  // ellipsis
}

// An IPv6 literal, optionally with a zone ("fe80::1%eth0"); its canonical form.
std::string ipv6Key(std::string_view text)
{
    std::string address(text);
    std::string zone;
    // A zone must be 1 to 32 letters, digits, '_', '-' or '.'; it is kept as typed while the
    // address part is made canonical.
    if (const auto percent = address.find('%'); percent != std::string::npos) {
        zone = address.substr(percent + 1);
        address.resize(percent);
        if (zone.empty() || zone.size() > 32 ||
            !std::all_of(zone.begin(), zone.end(), [](unsigned char c) {
                return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.';
            }))
            return {};
    }
    in6_addr parsed{};
    // The round trip through inet_pton and inet_ntop gives one spelling per address, so "0::1" and
    // "::1" both yield "::1".
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
        return {};
    char canonical[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET6, &parsed, canonical, sizeof canonical) == nullptr)
        return {};
    return zone.empty() ? std::string(canonical) : std::string(canonical) + "%" + zone;
}

bool isValidName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    // Only one final dot is removed, so "a.." still ends in an empty label and is refused; the
    // length limit applies to the name without that dot.
    if (name.empty() || name.size() > hostlist::kMaxNameLength)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > hostlist::kMaxLabelLength || label.front() == '-' ||
            label.back() == '-')
            return false;
        for (const char ch : label) {
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c) == 0 && c != '-' && c != '_')
                return false;
        }
        start = end + 1;
    }
    return true;
}

// Too long as a whole or in one label, but otherwise made of name characters.
bool isOverlong(std::string_view entry)
{
    if (entry.size() > hostlist::kMaxNameLength)
        return true;
    std::size_t label = 0;
    for (const char c : entry) {
        label = c == '.' ? 0 : label + 1;
        if (label > hostlist::kMaxLabelLength)
            return true;
    }
    return false;
}

bool looksNumeric(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0 || c == '.'; });
}

} // namespace

namespace hostlist {

std::string hostKey(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return ipv6Key(host.substr(1, host.size() - 2));
    if (host.find(':') != std::string_view::npos)
        return ipv6Key(host);
    // An entry of only digits and dots is never tried as a name, so "123" or "1.2.3" gets an empty
    // key.
    if (looksNumeric(host)) {
        // Only the dotted quad: "10.1" or "010.0.0.1" mean other hosts to
        // some resolvers than they seem to.
        in_addr parsed{};
        const std::string text(host);
        if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
            return {};
        return text;
    }
    if (!isValidName(host))
        return {};
    std::string key(host);
    if (key.back() == '.')
        key.pop_back();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

} // namespace hostlist

HostList parseHostList(std::string_view text)
{
    HostList list;
    std::unordered_set<std::string> seen;
    // Blank and comment-only lines count too, so a refusal names the line a person sees in an
    // editor.
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The comment is cut off before the length check, so a long comment alone never makes a
        // line too long.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        if (line.size() > hostlist::kMaxLineLength) {
            list.refused.push_back({lineNumber, shown(line), HostListProblem::TooLong});
            continue;
        }
        if (!isPrintableText(line)) {
            list.refused.push_back({lineNumber, shown(line), HostListProblem::BadSyntax});
            continue;
        }
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && isSeparator(line[at]))
                ++at;
            std::size_t stop = at;
            while (stop < line.size() && !isSeparator(line[stop]))
                ++stop;
            if (stop == at)
                break;
            const std::string_view entry = line.substr(at, stop - at);
            at = stop;
            // An entry without a key is TooLong when the whole entry or one run between dots is
            // past the DNS limits, and BadSyntax otherwise.
            const std::string key = hostlist::hostKey(entry);
            if (key.empty()) {
                list.refused.push_back({lineNumber, shown(entry),
                                        isOverlong(entry) ? HostListProblem::TooLong : HostListProblem::BadSyntax});
                continue;
            }
            // Duplicates are tested before the host limit, and the key is recorded even for an
            // entry then refused as TooMany, so a later repeat of that entry is reported as
            // Duplicate.
            if (!seen.insert(key).second) {
                list.refused.push_back({lineNumber, shown(entry), HostListProblem::Duplicate});
                continue;
            }
            if (list.hosts.size() >= hostlist::kMaxHosts) {
                list.refused.push_back({lineNumber, shown(entry), HostListProblem::TooMany});
                continue;
            }
            std::string host(entry);
            // Only the brackets come off the stored host; case and a final dot stay as typed,
            // unlike in the key.
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            list.hosts.push_back({lineNumber, std::move(host), key});
        }
    }
    return list;
}
