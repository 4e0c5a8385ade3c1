#include "app/check/check_output.h"

#include <nlohmann/json.hpp>

#include "core/latency_text.h"

std::string outcomeWord(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return "available";
    case ProbeStatus::Timeout: return "timeout";
    case ProbeStatus::Refused: return "refused";
    case ProbeStatus::Error: return "error";
    }
    return "error";
}

std::string formatTextLine(const CheckRequest& check, const SensorResult& result)
{
    std::string line = check.host + " " + check.service.text + " " + outcomeWord(result.status) + " " +
                       (result.latency >= 0 ? latencytext::milliseconds(result.micros()) + " ms" : std::string("-"));
    if (!result.details.empty())
        line += " " + result.details;
    // Why it failed, when the engine could tell.
    if (result.status != ProbeStatus::Available && !result.reason.empty())
        line += result.details.empty() ? " " + result.reason : " (" + result.reason + ")";
    return line;
}

std::string formatJsonLine(const CheckRequest& check, const SensorResult& result)
{
    nlohmann::ordered_json j = {
        {"host", check.host},
        {"service", check.service.text},
        {"protocol", toString(check.service.protocol)},
        {"port", check.service.port},
        {"status", outcomeWord(result.status)},
        {"latency_ms", nullptr},
        {"latency_us", nullptr},
        {"details", result.details},
    };
    // Only where a failed check has one: lines of available checks stay as they were.
    if (result.status != ProbeStatus::Available && !result.reason.empty())
        j["reason"] = result.reason;
    if (result.latency >= 0)
        j["latency_ms"] = result.latency;
    // Beside the whole milliseconds, for round trips well below one.
    if (result.latency >= 0)
        j["latency_us"] = result.micros();
    // Whole days until the server's verified certificate ends; null when
    // none was read (the check failed before or at the handshake).
    if (check.service.protocol == Protocol::HTTPS) {
        j["tls_days_left"] = nullptr;
        if (result.tlsDaysLeft != ScanResult::kNoTlsDays)
            j["tls_days_left"] = result.tlsDaysLeft;
    }
    // Host texts are the user's bytes; replace anything that is not UTF-8
    // rather than failing the whole line.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
