/*
 * Turns scan results into log lines only when a service's outcome changes. take() keys each result
 * by host, service, protocol and port, compares it with the status remembered in last_, and logs
 * the line lineFor() builds, at Warn unless available. keepOnly() drops remembered statuses for
 * services the targets no longer have, so they count as new when they return.
 */
#include "app/daemon/state_log.h"

#include <unordered_set>

#include "core/logger.h"

namespace {

const char* word(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return "available";
    case ProbeStatus::Timeout: return "timeout";
    case ProbeStatus::Refused: return "refused";
    case ProbeStatus::Error: return "error";
    }
    // A value outside the enumerators falls through to "error".
    return "error";
}

// Names are typed by users: a line end or an escape sequence in one must not
// start a forged line in the journal or recolour a terminal.
std::string printable(const std::string& text)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

}  // namespace

std::string StateLog::keyOf(const std::string& host, const std::string& service, Protocol protocol,
                            std::uint16_t port)
{
    // The NUL separators keep host "ab" with service "c" apart from host "a" with service "bc";
    // the protocol number and port end the key.
    std::string key = host;
    key += '\0';
    key += service;
    key += '\0';
    key += std::to_string(static_cast<int>(protocol));
    key += '/';
    key += std::to_string(port);
    return key;
}

std::string StateLog::lineFor(const ScanResult& result, const ProbeStatus* before, bool verbose)
{
    const bool available = result.status == ProbeStatus::Available;
    // An unchanged status gives no line. A first result that failed always gets one, while a first
    // available one needs verbose.
    if (before != nullptr && *before == result.status)
        return {};
    if (before == nullptr && available && !verbose)
        return {};
    std::string line = printable(result.hostname) + " " + printable(result.svc_name) + " " + toString(result.protocol);
    // ICMP has no port, so none is shown.
    if (result.protocol != Protocol::ICMP)
        line += "/" + std::to_string(result.port);
    line += ": ";
    if (before != nullptr) {
        line += word(*before);
        line += " -> ";
    }
    line += word(result.status);
    if (!result.details.empty())
        line += " (" + printable(result.details) + ")";
    return line;
}

void StateLog::take(const std::vector<ScanResult>& results)
{
    for (const ScanResult& result : results) {
        // try_emplace stores only for a new key; for a known one the entry still holds the
        // previous status, which lineFor must see before the overwrite below.
        auto [entry, fresh] = last_.try_emplace(keyOf(result.hostname, result.svc_name, result.protocol, result.port),
                                                result.status);
        const std::string line = lineFor(result, fresh ? nullptr : &entry->second, verbose_);
        entry->second = result.status;
        if (line.empty())
            continue;
        ++lines_;
        gLogger.log(result.status == ProbeStatus::Available ? LogLevel::Info : LogLevel::Warn, "%s", line.c_str());
    }
}

void StateLog::keepOnly(const std::vector<Target>& targets)
{
    std::unordered_set<std::string> wanted;
    for (const Target& target : targets)
        for (const Service& service : target.services)
            wanted.insert(keyOf(target.hostname, service.name, service.protocol, service.port));
    std::erase_if(last_, [&](const auto& entry) { return !wanted.contains(entry.first); });
}
