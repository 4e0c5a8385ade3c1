// The exposition as scrapers read it: hostile service and host names parsed
// back by prometheus_client's own parsers (Debian's python3-prometheus-client)
// in both formats, numbers written without the locale, and which format a
// scraper's Accept header gets.
#include "engine/metrics_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// One hostile-name case: a label, the bytes put into the series, and the bytes a parser must
// return.
struct HostileName {
    const char* what;
    std::string name;      // as the user typed it (bytes)
    std::string expected;  // as a parser reads it back
};

std::vector<HostileName> hostileNames()
{
    // Ten thousand characters check that nothing truncates long label values.
    const std::string longName(10000, 'x');
    // Quotes, backslashes and line feeds must round-trip through escaping. "a\\nb" must stay a
    // backslash followed by n, not turn into a line feed. Tab and CR pass through. Invalid byte
    // sequences must come back as the replacement bytes listed, while valid multibyte text comes
    // back unchanged.
    return {
        {"plain", "web", "web"},
        {"empty", "", ""},
        {"double quotes", "say \"hi\"", "say \"hi\""},
        {"lone quote at the end", "x\"", "x\""},
        {"backslashes", "C:\\dir\\", "C:\\dir\\"},
        {"backslash before n", "a\\nb", "a\\nb"},
        {"line feeds", "one\ntwo\n", "one\ntwo\n"},
        {"exposition lines inside", "x\"} 1\n# EOF\nprobe_success{host=\"y\"} 1",
         "x\"} 1\n# EOF\nprobe_success{host=\"y\"} 1"},
        {"label syntax", "a},b=\"c\",d{", "a},b=\"c\",d{"},
        {"tab and carriage return", "a\tb\rc", "a\tb\rc"},
        {"valid multibyte", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x99\x82", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x99\x82"},
        {"stray bytes", "a\xFF\xFE" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        {"truncated sequence at the end", "euro\xE2\x82", "euro\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "s\xED\xA0\x80", "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"continuation without lead", "\x80quote\"", "\xEF\xBF\xBDquote\""},
        {"ten thousand characters", longName, longName},
    };
}

// Runs the parser script over an exposition; one JSON object per sample.
// Empty with a failure recorded when the parser refused the text.
std::vector<nlohmann::json> parseBack(const std::string& exposition, MetricsFormat format)
{
    testsupport::TempDir dir;
    // Written in binary mode so every byte, including the invalid ones, reaches the parser as it
    // is.
    const std::string input = dir / "metrics.txt";
    std::ofstream(input, std::ios::binary) << exposition;
    // Paths are single-quoted for the shell. The parser's stderr goes to a file that is read only
    // when the parser fails.
    const std::string command = std::string("/usr/bin/python3 '") + TV_SOURCE_DIR + "/tests/engine/metrics_parse_back.py' " +
                                (format == MetricsFormat::OpenMetrics ? "openmetrics" : "text") + " '" + input +
                                "' 2>'" + (dir / "stderr") + "'";
    std::vector<nlohmann::json> samples;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run /usr/bin/python3";
        return samples;
    }
    std::string output;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // pclose gives the wait status, so any nonzero exit of the script counts as a refusal.
    const int status = ::pclose(pipe);
    if (status != 0) {
        std::ifstream err(dir / "stderr");
        const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << "the parser refused the exposition (python3-prometheus-client installed?):\n" << message;
        return samples;
    }
    // Each output line is parsed as one JSON sample. When the last line lacks a newline, end is
    // npos and the substring runs to the end of the output.
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        samples.push_back(nlohmann::json::parse(output.substr(start, end - start)));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return samples;
}

// A fully checked HTTPS series. Its latency of 12500 µs should appear as 0.0125 seconds, and its
// checks are {7, 1, 2, 3} in outcome order.
MetricsSeries checkedSeries(std::string host, std::string service)
{
    MetricsSeries series;
    series.host = std::move(host);
    series.service = std::move(service);
    series.protocol = Protocol::HTTPS;
    series.port = 8443;
    series.checked = true;
    series.status = ProbeStatus::Available;
    series.latencyUs = 12500;
    series.httpStatus = 200;
    series.certNotAfter = 1'800'000'000;
    series.checkedAt = 1'765'000'000;
    series.checks = {7, 1, 2, 3};
    return series;
}

// Each test below runs once for each exposition format.
class MetricsFormatParseBack : public ::testing::TestWithParam<MetricsFormat> {};

TEST_P(MetricsFormatParseBack, HostileNamesComeBackAsTyped)
{
    const auto names = hostileNames();
    MetricsSnapshot snapshot;
    // The location label needs escaping too: quote, backslash, line feed and an invalid byte,
    // which must come back replaced (see the check at the end).
    snapshot.location = "rack \"7\"\\\n\xFF";
    snapshot.program = "tellurivaned";
    snapshot.version = "1.0.0";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The name as host too, told apart by a suffix (hosts are unique).
        snapshot.series.push_back(checkedSeries(names[i].name + "#" + std::to_string(i), names[i].name));
    }
    const std::string text = renderMetrics(snapshot, GetParam());
    const auto samples = parseBack(text, GetParam());
    ASSERT_FALSE(samples.empty());

    std::map<std::string, nlohmann::json> success;  // host -> labels of its probe_success
    for (const auto& sample : samples) {
        // The script reports only whether a sample had a timestamp, as a boolean.
        EXPECT_FALSE(sample["timestamp"].get<bool>()) << "no sample carries a timestamp";
        const auto& labels = sample["labels"];
        // The exposition must not add instance or job labels of its own.
        EXPECT_FALSE(labels.contains("instance"));
        EXPECT_FALSE(labels.contains("job"));
        if (sample["name"] == "probe_success")
            success[labels["host"].get<std::string>()] = labels;
    }
    // One probe_success per series. A broken escape would show here as merged or lost hosts.
    ASSERT_EQ(success.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].what);
        // The host is looked up by its expected form, so invalid bytes in host names must be
        // replaced the same way as in service names.
        const auto it = success.find(names[i].expected + "#" + std::to_string(i));
        ASSERT_NE(it, success.end());
        EXPECT_EQ(it->second["service"].get<std::string>(), names[i].expected);
        EXPECT_EQ(it->second["protocol"], "https");
        EXPECT_EQ(it->second["port"], "8443");
        EXPECT_EQ(it->second["location"].get<std::string>(), "rack \"7\"\\\n\xEF\xBF\xBD");
    }
}

TEST_P(MetricsFormatParseBack, EveryFamilyWithItsTypeAndValues)
{
    MetricsSnapshot snapshot;
    snapshot.location = "berlin";
    snapshot.program = "tellurivaned";
    snapshot.version = "1.2.3";
    snapshot.series.push_back(checkedSeries("a.example", "https"));
    // A refused TCP result with latency, HTTP code and certificate end all at -1. Those families
    // are expected to be left out for b.example.
    MetricsSeries refused = checkedSeries("b.example", "ssh");
    refused.protocol = Protocol::TCP;
    refused.port = 22;
    refused.status = ProbeStatus::Refused;
    refused.latencyUs = -1;
    refused.httpStatus = -1;
    refused.certNotAfter = -1;
    refused.slow = false;
    snapshot.series.push_back(refused);
    // c.example has no status, so it should appear only in tellurivane_checks_total, with zeros.
    MetricsSeries unchecked;  // watched, no result yet: counters only
    unchecked.host = "c.example";
    unchecked.service = "ping";
    unchecked.checks = {0, 0, 0, 0};
    snapshot.series.push_back(unchecked);

    const bool openMetrics = GetParam() == MetricsFormat::OpenMetrics;
    const std::string text = renderMetrics(snapshot, GetParam());
    // OpenMetrics must end with exactly "# EOF\n", the last six bytes.
    if (openMetrics)
        EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    else
        EXPECT_EQ(text.find("# EOF"), std::string::npos);

    std::map<std::string, double> values;  // "name host [outcome]" -> value
    std::map<std::string, std::string> types;
    for (const auto& sample : parseBack(text, GetParam())) {
        const auto& labels = sample["labels"];
        // The key is the sample name plus host and outcome labels when present, so each sample
        // maps to one key here.
        std::string key = sample["name"].get<std::string>();
        if (labels.contains("host"))
            key += " " + labels["host"].get<std::string>();
        if (labels.contains("outcome"))
            key += " " + labels["outcome"].get<std::string>();
        values[key] = sample["value"].get<double>();
        types[sample["name"].get<std::string>()] = sample["type"].get<std::string>();
    }
    // Outcome gauges are one-hot: 1 for the current status and 0 for the other three outcomes.
    // Duration is 12500 µs divided by a million, giving 0.0125.
    const std::map<std::string, double> expected = {
        {"probe_success a.example", 1},
        {"probe_success b.example", 0},
        {"probe_duration_seconds a.example", 0.0125},
        {"probe_http_status_code a.example", 200},
        {"probe_ssl_earliest_cert_expiry a.example", 1'800'000'000},
        {"tellurivane_probe_slow a.example", 0},
        {"tellurivane_probe_slow b.example", 0},
        {"tellurivane_probe_outcome a.example available", 1},
        {"tellurivane_probe_outcome a.example timeout", 0},
        {"tellurivane_probe_outcome a.example refused", 0},
        {"tellurivane_probe_outcome a.example error", 0},
        {"tellurivane_probe_outcome b.example available", 0},
        {"tellurivane_probe_outcome b.example timeout", 0},
        {"tellurivane_probe_outcome b.example refused", 1},
        {"tellurivane_probe_outcome b.example error", 0},
        {"tellurivane_last_check_timestamp_seconds a.example", 1'765'000'000},
        {"tellurivane_last_check_timestamp_seconds b.example", 1'765'000'000},
        {"tellurivane_checks_total a.example available", 7},
        {"tellurivane_checks_total a.example timeout", 1},
        {"tellurivane_checks_total a.example refused", 2},
        {"tellurivane_checks_total a.example error", 3},
        {"tellurivane_checks_total b.example available", 7},
        {"tellurivane_checks_total b.example timeout", 1},
        {"tellurivane_checks_total b.example refused", 2},
        {"tellurivane_checks_total b.example error", 3},
        {"tellurivane_checks_total c.example available", 0},
        {"tellurivane_checks_total c.example timeout", 0},
        {"tellurivane_checks_total c.example refused", 0},
        {"tellurivane_checks_total c.example error", 0},
        {"tellurivane_build_info", 1},
    };
    // Comparing whole maps also fails on any extra sample, such as a duration written for
    // b.example.
    EXPECT_EQ(values, expected);
    EXPECT_EQ(types["tellurivane_checks_total"], "counter");
    EXPECT_EQ(types["probe_success"], "gauge");
    // Build info is typed "info" only in OpenMetrics. The text format falls back to a gauge.
    EXPECT_EQ(types["tellurivane_build_info"], openMetrics ? "info" : "gauge");
}

INSTANTIATE_TEST_SUITE_P(Formats, MetricsFormatParseBack,
                         ::testing::Values(MetricsFormat::PrometheusText, MetricsFormat::OpenMetrics),
                         [](const auto& info) {
                             return info.param == MetricsFormat::OpenMetrics ? "OpenMetrics" : "Text";
                         });

// The spellings are fixed regardless of the locale: a dot as the decimal mark, a two-digit
// exponent, and NaN, +Inf and -Inf.
TEST(MetricsFormat, NumbersAsTheFormatsSpellThem)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0125, "0.0125"},
        {1e-6, "1e-06"},
        {1234567.5, "1234567.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The number is appended to out, so callers can build a line piece by piece.
        appendMetricsNumber(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(MetricsFormat, AcceptHeaderChoosesTheFormat)
{
    // The rows cover these rules. Empty or wildcard Accept gives plain text. Media type names
    // match regardless of case. The higher q-value wins, whatever the order. q=0 rules a type out.
    // A longer type name that only starts with "application/openmetrics-text" does not count.
    const struct {
        const char* accept;
        MetricsFormat format;
    } cases[] = {
        {"", MetricsFormat::PrometheusText},
        {"text/plain;version=0.0.4", MetricsFormat::PrometheusText},
        {"*/*", MetricsFormat::PrometheusText},
        {"application/openmetrics-text", MetricsFormat::OpenMetrics},
        {"Application/OpenMetrics-Text; version=1.0.0", MetricsFormat::OpenMetrics},
        // What Prometheus 2.x sends.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         MetricsFormat::OpenMetrics},
        {"text/plain;version=0.0.4;q=0.5, application/openmetrics-text ; q=0.9", MetricsFormat::OpenMetrics},
        {"application/openmetrics-text;q=0, text/plain", MetricsFormat::PrometheusText},
        {"application/openmetrics-text;q=0.0", MetricsFormat::PrometheusText},
        {"application/openmetrics-textual", MetricsFormat::PrometheusText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metricsFormatForAccept(c.accept), c.format) << c.accept;
}

}  // namespace
