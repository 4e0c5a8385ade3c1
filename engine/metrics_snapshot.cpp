/*
 * Turns one ScanResult into a MetricsSeries by copying its labels and latest values. Two values
 * are parsed out of text: the HTTP status from the probe's detail and the certificate end from its
 * printed date. A parse that fails leaves -1, which the series reads as "none read".
 */
#include "engine/metrics_snapshot.h"

#include <ctime>

namespace {

// "HTTP:404" (the probes' detail for a status line that was read) -> 404.
std::int32_t httpStatusFromDetails(const std::string& details)
{
    if (details.rfind("HTTP:", 0) != 0 || details.size() < 6)
        return -1;
    std::int32_t code = 0;
    // Reads at most four digits (indices 5 to 8) and stops at the first non-digit: "HTTP:404 Not
    // Found" gives 404, while "HTTP:x" gives -1 because no digit came first.
    for (std::size_t i = 5; i < details.size() && i < 9; ++i) {
        const char c = details[i];
        if (c < '0' || c > '9')
            return i == 5 ? -1 : code;
        code = code * 10 + (c - '0');
    }
    return code;
}

// "YYYY-MM-DD HH:MM:SS UTC" -> Unix seconds; -1 when it reads otherwise.
std::int64_t unixFromNotAfter(const std::string& text)
{
    std::tm tm{};
    char zone[4] = {};
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %3s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, zone) != 7 ||
        std::string(zone) != "UTC")
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

MetricsSeries metricsSeriesFromResult(const ScanResult& result)
{
    MetricsSeries series;
    series.host = result.hostname;
    series.service = result.svc_name;
    series.protocol = result.protocol;
    series.port = result.port;
    series.checked = true;
    series.status = result.status;
    series.slow = result.slow;
    series.latencyUs = result.latencyMicros();
    if (result.protocol == Protocol::HTTP || result.protocol == Protocol::HTTPS)
        series.httpStatus = httpStatusFromDetails(result.details);
    if (!result.tls_not_after.empty())
        series.certNotAfter = unixFromNotAfter(result.tls_not_after);
    series.checkedAt = result.scanned_at;
    return series;
}
