/*
 * Turns an outage event into the forms an action receives: expanded arguments, environment entries
 * and a JSON document. It also masks the secret parts of a webhook URL for the log. All three
 * event forms take their names and values from fields(), so they always carry the same six items.
 */
#include "engine/action_event.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace {

const char* eventName(const ActionEvent& event)
{
    return event.started ? "start" : "end";
}

// This is the one list of names and values. Placeholders, environment names and JSON keys all
// derive from these names, so an item added here reaches all three.
std::array<std::pair<const char*, std::string>, 6> fields(const ActionEvent& event)
{
    return {{{"host", event.host},
             {"service", event.service},
             {"status", event.status},
             {"detail", event.detail},
             {"since", event.since},
             {"event", eventName(event)}}};
}

}  // namespace

ActionEvent ActionEvent::sample()
{
    ActionEvent event;
    event.host = "test.example";
    event.service = "HTTP";
    event.status = "timeout";
    event.detail = "test of an action";
    event.since = "2000-01-01 00:00:00";
    event.started = true;
    return event;
}

std::vector<std::string> expandPlaceholders(const std::vector<std::string>& argv, const ActionEvent& event)
{
    const auto values = fields(event);
    std::vector<std::string> out;
    out.reserve(argv.size());
    for (const std::string& arg : argv) {
        // One pass from left to right: a value that holds "{host}" is not expanded again.
        std::string expanded;
        std::size_t at = 0;
        while (at < arg.size()) {
            bool replaced = false;
            // Only a '{' can start a placeholder, and the first name whose "{name}" matches at
            // this spot wins. An unknown brace is copied as it is, so with sample()
            // "{host}:{port}" becomes "test.example:{port}".
            if (arg[at] == '{') {
                for (const auto& [name, value] : values) {
                    const std::string key = std::string("{") + name + "}";
                    if (arg.compare(at, key.size(), key) == 0) {
                        expanded += value;
                        at += key.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced)
                expanded += arg[at++];
        }
        out.push_back(std::move(expanded));
    }
    return out;
}

std::vector<std::string> eventEnvironment(const ActionEvent& event)
{
    std::vector<std::string> out;
    for (const auto& [name, value] : fields(event)) {
        std::string key = "TELLURIVANE_";
        // This upper-cases by arithmetic, which holds only because every name in fields() is
        // lower-case letters: "host" gives TELLURIVANE_HOST.
        for (const char* c = name; *c != '\0'; ++c)
            key += static_cast<char>(*c - 'a' + 'A');
        out.push_back(key + "=" + value);
    }
    return out;
}

std::string eventDocument(const ActionEvent& event)
{
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, value] : fields(event))
        document[name] = value;
    // Invalid UTF-8 in a detail must not make the document unreadable.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string redactedUrl(const std::string& url)
{
    std::string out = url;
    const std::size_t scheme = out.find("://");
    const std::size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = std::min(out.find_first_of("/?#", authorityStart), out.size());
    // rfind takes the last '@' before the end of the authority, so a password that holds '@' is
    // masked whole. An '@' found outside the authority fails the range check below.
    const std::size_t at = out.rfind('@', authorityEnd - 1);
    if (at != std::string::npos && at >= authorityStart && at < authorityEnd)
        out.replace(authorityStart, at - authorityStart, "***");
    if (const std::size_t hash = out.find('#'); hash != std::string::npos)
        out.replace(hash + 1, std::string::npos, "***");
    const std::size_t query = out.find('?');
    if (query == std::string::npos)
        return out;
    // Keep the names of the parameters, which help to tell hooks apart.
    const std::size_t queryEnd = std::min(out.find('#', query), out.size());
    std::string redacted;
    std::size_t start = query + 1;
    while (start <= queryEnd) {
        const std::size_t end = std::min(out.find('&', start), queryEnd);
        const std::string pair = out.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        redacted += (redacted.empty() ? "" : "&") + (eq == std::string::npos ? std::string("***") : pair.substr(0, eq + 1) + "***");
        start = end + 1;
    }
    return out.substr(0, query + 1) + redacted + out.substr(queryEnd);
}
