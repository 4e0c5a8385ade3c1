/*
 * Renders a TraceResult in two forms: traceText as a header line followed by one aligned line per
 * hop, and traceJson as an ordered JSON document. Both use traceMilliseconds and the method names
 * from path_trace_record. Both also mark silent hops, the text with "*" and the JSON with null
 * timings.
 */
#include "model/path_trace_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>

std::string traceMilliseconds(std::int64_t us)
{
    char text[32];
    // Converts microseconds to milliseconds with two decimals: 1234 becomes "1.23".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(us) / 1000.0);
    return text;
}

std::string traceText(const TraceResult& trace)
{
    std::string text = "path to " + trace.host;
    if (!trace.destination.empty() && trace.destination != trace.host)
        text += " (" + trace.destination + ")";
    // A trace that never ran gets only the header line and its error, with no hop lines.
    if (!trace.error.empty())
        return text + ": " + trace.error + "\n";
    text += std::string(", ") + traceMethodName(trace.method) + ": ";
    if (trace.reached)
        text += "reached in " + std::to_string(trace.lastRespondingTtl) + (trace.lastRespondingTtl == 1 ? " hop" : " hops");
    else if (trace.lastRespondingTtl > 0)
        text += "stops after hop " + std::to_string(trace.lastRespondingTtl) + " (" + trace.lastRespondingAddress +
                ")";
    else
        text += "no hop answered";
    // The duration is cut to whole milliseconds, so 1999 µs prints as 1 ms.
    text += ", " + std::to_string(trace.probes) + " probes, " +
            std::to_string(trace.duration.count() / 1000) + " ms\n";
    for (const TraceHop& hop : trace.hops) {
        char line[160];
        if (hop.silent()) {
            // Addresses are left-aligned in 39 columns and loss is shown to one decimal place;
            // snprintf cuts any line longer than 159 characters.
            std::snprintf(line, sizeof line, "%3d  %-39s %5.1f%%\n", hop.ttl, "*", hop.lossPercent());
        } else {
            std::snprintf(line, sizeof line, "%3d  %-39s %5.1f%%  %s / %s / %s ms\n", hop.ttl, hop.address.c_str(),
                          hop.lossPercent(), traceMilliseconds(hop.minUs).c_str(),
                          traceMilliseconds(hop.avgUs).c_str(), traceMilliseconds(hop.maxUs).c_str());
        }
        text += line;
    }
    return text;
}

std::string traceJson(const TraceResult& trace, int indent)
{
    using nlohmann::ordered_json;
    // ordered_json keeps keys in insertion order, so the output lists them as written here; empty
    // strings become null.
    ordered_json j = {
        {"host", trace.host},
        {"destination", trace.destination.empty() ? ordered_json(nullptr) : ordered_json(trace.destination)},
        {"method", traceMethodName(trace.method)},
        {"reached", trace.reached},
        {"last_responding_hop", trace.lastRespondingTtl},
        {"last_responding_address",
         trace.lastRespondingAddress.empty() ? ordered_json(nullptr) : ordered_json(trace.lastRespondingAddress)},
        {"probes", trace.probes},
        {"duration_ms", trace.duration.count() / 1000},
    };
    if (!trace.error.empty())
        j["error"] = trace.error;
    ordered_json hops = ordered_json::array();
    for (const TraceHop& hop : trace.hops) {
        // A silent hop's zero timings become null, so they cannot be read as round trips of zero.
        const auto orNull = [&](std::int64_t value) { return hop.silent() ? ordered_json(nullptr) : ordered_json(value); };
        hops.push_back({
            {"ttl", hop.ttl},
            {"address", hop.address.empty() ? ordered_json(nullptr) : ordered_json(hop.address)},
            {"sent", hop.sent},
            {"received", hop.received},
            {"loss_percent", hop.lossPercent()},
            {"min_us", orNull(hop.minUs)},
            {"avg_us", orNull(hop.avgUs)},
            {"max_us", orNull(hop.maxUs)},
            {"icmp_type", hop.icmpType < 0 ? ordered_json(nullptr) : ordered_json(hop.icmpType)},
            {"icmp_code", hop.icmpCode < 0 ? ordered_json(nullptr) : ordered_json(hop.icmpCode)},
            {"destination", hop.destination},
        });
    }
    j["hops"] = std::move(hops);
    // The replace handler turns invalid UTF-8 in strings, such as a host as typed, into U+FFFD
    // instead of throwing.
    return j.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}
