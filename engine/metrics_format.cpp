/*
 * Turns a MetricsSnapshot into Prometheus text or OpenMetrics exposition. metricsFormatForAccept
 * chooses the format from an Accept header, and metricsContentType gives the matching
 * Content-Type. renderMetrics builds each series' label set once, then writes the families in a
 * fixed order through a Writer. The Writer adapts names and types to the format and closes
 * OpenMetrics with "# EOF". Label values pass through appendMetricsLabelValue, which escapes them
 * and replaces broken UTF-8; numbers pass through appendMetricsNumber.
 */
#include "engine/metrics_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The UTF-8 sequence at s[i]: its length, and whether it is valid (overlong
// forms, surrogates and code points above U+10FFFF are not). An invalid one
// spans its lead byte and the continuation bytes that still fitted, so that
// each broken sequence becomes one U+FFFD, as decoders commonly do.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

// For leads that could start overlong forms (E0, F0), surrogates (ED) or values above U+10FFFF
// (F4), lo and hi narrow the range allowed for the second byte.
Utf8Sequence utf8Sequence(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {1, true};
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else
        return {1, false};
    for (std::size_t k = 1; k < len; ++k) {
        // Truncated at the end of the text: the lead and the continuations read so far form one
        // invalid sequence.
        if (i + k >= s.size())
            return {k, false};
        const unsigned char b = byte(i + k);
        // For the surrogate bytes ED A0 80, A0 is above the narrowed limit 9F, giving {1, false}.
        // A0 and 80 then fail as leads on their own, so three U+FFFD are written.
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return {k, false};
    }
    return {len, true};
}

void appendInteger(std::string& out, std::int64_t value)
{
    // 24 bytes hold any int64 in decimal, sign included.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

std::string protocolLabel(Protocol protocol)
{
    switch (protocol) {
    case Protocol::ICMP: return "icmp";
    case Protocol::TCP: return "tcp";
    case Protocol::UDP: return "udp";
    case Protocol::HTTP: return "http";
    case Protocol::HTTPS: return "https";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

// The order must follow ProbeStatus's numeric values and the checks array: index k is compared
// with static_cast<int>(status) and used as checks[k].
constexpr const char* kOutcomeLabels[] = {"available", "timeout", "refused", "error"};

struct Family {
    const char* name;  // without "_total" for counters
    const char* type;  // "gauge", "counter", "info"
    const char* help;
};

class Writer {
public:
    // Keeps a reference, so out must outlive the Writer.
    Writer(std::string& out, MetricsFormat format) : out_(out), openMetrics_(format == MetricsFormat::OpenMetrics) {}

    void header(const Family& family)
    {
        // The text format has no info type, and names a counter's family
        // after its samples: there an info is a gauge named "<name>_info",
        // a counter "<name>_total".
        std::string_view type = family.type;
        std::string name = family.name;
        // In text format, kChecks becomes "# TYPE tellurivane_checks_total counter"; in
        // OpenMetrics it stays "tellurivane_checks".
        if (!openMetrics_ && type == "info") {
            type = "gauge";
            name += "_info";
        } else if (!openMetrics_ && type == "counter")
            name += "_total";
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += family.help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }

    // name{labels[,extra]} value
    void sample(std::string_view name, std::string_view labels, std::string_view extra, std::string_view value)
    {
        out_ += name;
        out_ += '{';
        out_ += labels;
        if (!extra.empty()) {
            // With empty labels the extra set stands alone, as in {outcome="timeout"}.
            if (!labels.empty())
                out_ += ',';
            out_ += extra;
        }
        out_ += "} ";
        out_ += value;
        out_ += '\n';
    }

    void finish()
    {
        if (openMetrics_)
            out_ += "# EOF\n";
    }

private:
    std::string& out_;
    bool openMetrics_;
};

// String forms for the value lambdas in renderMetrics.
std::string number(double value)
{
    std::string text;
    appendMetricsNumber(text, value);
    return text;
}

std::string integer(std::int64_t value)
{
    std::string text;
    appendInteger(text, value);
    return text;
}

}  // namespace

const char* metricsContentType(MetricsFormat format)
{
    return format == MetricsFormat::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                                : "text/plain; version=0.0.4; charset=utf-8";
}

// Only application/openmetrics-text, matched case-insensitively, chooses OpenMetrics. The first
// such range not refused wins; anything else, including an empty header, gives Prometheus text.
MetricsFormat metricsFormatForAccept(std::string_view accept)
{
    const auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    const auto lower = [](std::string_view s) {
        std::string text(s);
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        std::string_view range = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
        const std::size_t semicolon = range.find(';');
        // Other media ranges, including wildcards, are skipped.
        if (lower(trim(range.substr(0, semicolon))) != "application/openmetrics-text")
            continue;
        bool refused = false;  // "q=0": the scraper does not want it
        std::string_view params = semicolon == std::string_view::npos ? std::string_view() : range.substr(semicolon);
        while (!params.empty()) {
            // Drops the ';' that begins each parameter.
            params.remove_prefix(1);
            const std::size_t next = params.find(';');
            const std::string param = lower(trim(params.substr(0, next)));
            params = next == std::string_view::npos ? std::string_view() : params.substr(next);
            if (param.rfind("q=", 0) == 0) {
                const std::string q = param.substr(2);
                // A q made only of zeros and dots, such as "q=0" or "q=0.000", refuses the range,
                // and so does an empty "q=". "q=0.5" does not refuse it. A later q parameter
                // overrides an earlier one.
                refused = q.find_first_not_of("0.") == std::string::npos;
            }
        }
        if (!refused)
            return MetricsFormat::OpenMetrics;
    }
    return MetricsFormat::PrometheusText;
}

// Escapes backslash, double quote and newline. Other bytes are copied when they form valid UTF-8,
// and each broken sequence becomes one U+FFFD.
void appendMetricsLabelValue(std::string& out, std::string_view value)
{
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c == '"') {
            out += "\\\"";
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else {
            const Utf8Sequence sequence = utf8Sequence(value, i);
            if (sequence.valid)
                out.append(value.substr(i, sequence.length));
            else
                out += "\xEF\xBF\xBD";  // U+FFFD
            i += sequence.length;
        }
    }
}

void appendMetricsNumber(std::string& out, double value)
{
    // NaN, +Inf and -Inf are spelled as both formats expect.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buffer[32];
    // to_chars gives the shortest form that reads back exactly, e.g. 0.0015 for a 1500 µs latency.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

std::string renderMetrics(const MetricsSnapshot& snapshot, MetricsFormat format)
{
    static constexpr Family kSuccess{"probe_success", "gauge", "Whether the latest check was available."};
    static constexpr Family kDuration{"probe_duration_seconds", "gauge",
                                      "Round trip of the latest check in seconds (absent without a measurement)."};
    static constexpr Family kHttpStatus{"probe_http_status_code", "gauge",
                                        "HTTP status code of the latest check (0 when none was read)."};
    static constexpr Family kCertExpiry{"probe_ssl_earliest_cert_expiry", "gauge",
                                        "End of the server certificate in Unix seconds."};
    static constexpr Family kSlow{"tellurivane_probe_slow", "gauge",
                                  "Whether the latest check was available but slower than its threshold."};
    static constexpr Family kOutcome{"tellurivane_probe_outcome", "gauge",
                                     "Outcome of the latest check: 1 for the outcome it had, else 0."};
    static constexpr Family kLastCheck{"tellurivane_last_check_timestamp_seconds", "gauge",
                                       "Unix time of the latest check."};
    static constexpr Family kChecks{"tellurivane_checks", "counter", "Checks done per outcome."};
    static constexpr Family kBuild{"tellurivane_build", "info", "The program that serves these series."};

    std::string out;
    // Only a capacity guess; the output grows past it if needed.
    out.reserve(snapshot.series.size() * 1400 + 1024);
    Writer writer(out, format);

    // The location is escaped once and reused in every label set and in the build info.
    std::string location;
    appendMetricsLabelValue(location, snapshot.location);
    std::vector<std::string> labels;
    labels.reserve(snapshot.series.size());
    // labels[i] belongs to snapshot.series[i]; every family below indexes both with the same i.
    for (const MetricsSeries& series : snapshot.series) {
        std::string text = "host=\"";
        appendMetricsLabelValue(text, series.host);
        text += "\",service=\"";
        appendMetricsLabelValue(text, series.service);
        text += "\",protocol=\"";
        text += protocolLabel(series.protocol);
        text += "\",port=\"";
        appendInteger(text, series.port);
        text += "\",location=\"";
        text += location;
        text += '"';
        labels.push_back(std::move(text));
    }

    // Each family's samples together, as the formats require.
    const auto family = [&](const Family& f, auto&& include, auto&& value) {
        bool any = false;
        for (std::size_t i = 0; i < snapshot.series.size(); ++i) {
            const MetricsSeries& series = snapshot.series[i];
            if (!include(series))
                continue;
            if (!any)
                writer.header(f);
            any = true;
            writer.sample(f.name, labels[i], {}, value(series));
        }
    };
    // A series without a result yet is left out of the latest-value families.
    const auto checked = [](const MetricsSeries& s) { return s.checked; };
    family(kSuccess, checked, [](const MetricsSeries& s) { return s.status == ProbeStatus::Available ? "1" : "0"; });
    family(
        kDuration, [](const MetricsSeries& s) { return s.checked && s.latencyUs >= 0; },
        [](const MetricsSeries& s) { return number(static_cast<double>(s.latencyUs) / 1e6); });
    family(
        kHttpStatus,
        [](const MetricsSeries& s) {
            return s.checked && (s.protocol == Protocol::HTTP || s.protocol == Protocol::HTTPS);
        },
        [](const MetricsSeries& s) { return integer(s.httpStatus >= 0 ? s.httpStatus : 0); });
    family(
        kCertExpiry, [](const MetricsSeries& s) { return s.checked && s.certNotAfter >= 0; },
        [](const MetricsSeries& s) { return integer(s.certNotAfter); });
    family(kSlow, checked, [](const MetricsSeries& s) { return s.slow ? "1" : "0"; });

    // Built once and reused for every series and both per-outcome families.
    std::string outcomeLabels[4];
    for (std::size_t k = 0; k < 4; ++k)
        outcomeLabels[k] = std::string("outcome=\"") + kOutcomeLabels[k] + '"';
    // Writes four samples per series, one per outcome.
    const auto perOutcome = [&](const Family& f, const char* sampleName, bool onlyChecked, auto&& value) {
        bool any = false;
        for (std::size_t i = 0; i < snapshot.series.size(); ++i) {
            const MetricsSeries& series = snapshot.series[i];
            if (onlyChecked && !series.checked)
                continue;
            if (!any)
                writer.header(f);
            any = true;
            for (int k = 0; k < 4; ++k)
                writer.sample(sampleName, labels[i], outcomeLabels[static_cast<std::size_t>(k)], value(series, k));
        }
    };
    // One-hot: only the sample whose index equals the status is 1.
    perOutcome(kOutcome, kOutcome.name, true, [](const MetricsSeries& s, int k) {
        return static_cast<int>(s.status) == k ? "1" : "0";
    });
    family(kLastCheck, checked, [](const MetricsSeries& s) { return integer(s.checkedAt); });
    // onlyChecked is false, so counters appear for every watched series, including those still
    // waiting for their first result. The sample name ends in "_total" in both formats.
    perOutcome(kChecks, "tellurivane_checks_total", false, [](const MetricsSeries& s, int k) {
        return integer(static_cast<std::int64_t>(s.checks[static_cast<std::size_t>(k)]));
    });

    // Written even for an empty snapshot. In text format the header becomes a gauge named
    // tellurivane_build_info, matching the sample name.
    writer.header(kBuild);
    std::string build = "program=\"";
    appendMetricsLabelValue(build, snapshot.program);
    build += "\",version=\"";
    appendMetricsLabelValue(build, snapshot.version);
    build += "\",location=\"";
    build += location;
    build += '"';
    writer.sample("tellurivane_build_info", build, {}, "1");
    writer.finish();
    return out;
}
