/*
 * Turns a finished Report into CSV, JSON or an HTML page; write() chooses the output by
 * ReportFormat, and formatNamed() parses that format from a name. Texts a person reads come from
 * the Translations lookup, with %s filled by formatted() and the language's decimal mark put into
 * numbers. CSV and JSON keep dots and ISO times for machines. The HTML page draws one SVG chart
 * per host from its timeline, and it colours bars and uptime cells by the kGoodFrom and kWarnFrom
 * thresholds. All times print in local time through localtime_r and strftime.
 */
#include "storage/report_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/latency_text.h"
#include "core/translations.h"

namespace reportwriter {

namespace {

// Colours of the HTML page and its charts: a light page, which prints as it
// shows; the bars keep a contrast of 3:1 against the white page.
constexpr const char* kColourGood = "#2e7d32";
constexpr const char* kColourWarn = "#b26a00";
constexpr const char* kColourBad = "#c62828";
constexpr const char* kColourNoData = "#d0d0d0";
constexpr const char* kColourLatency = "#1a237e";

// Below these percentages a bar turns from good to warning to bad.
constexpr double kGoodFrom = 99.9;
constexpr double kWarnFrom = 95.0;

std::string text(const char* key)
{
    return Translations::instance().lookup(key);
}

// A text of the language file with %s replaced by the values in turn.
std::string formatted(const char* key, std::initializer_list<std::string> values)
{
    std::string pattern = text(key);
    std::string out;
    auto next = values.begin();
    // A %s beyond the last value prints nothing, surplus values are dropped, %% gives one percent
    // sign and any other % is copied. For example, "%s of %s" with {"3"} gives "3 of ".
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            if (next != values.end())
                out += *next++;
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string localTime(std::int64_t t, const char* format)
{
    const auto when = static_cast<std::time_t>(t);
    std::tm local{};
    char buffer[64];
    // Falls back to the plain Unix seconds when the conversion or formatting fails, including a
    // result too long for the buffer, so a time is never blank.
    if (localtime_r(&when, &local) == nullptr || std::strftime(buffer, sizeof buffer, format, &local) == 0)
        return std::to_string(t);
    return buffer;
}

std::string isoTime(std::int64_t t)
{
    // %z appends the local UTC offset, so the text still tells the time without the machine's
    // zone.
    return localTime(t, "%Y-%m-%dT%H:%M:%S%z");
}

std::string dayTime(std::int64_t t)
{
    return localTime(t, "%Y-%m-%d %H:%M");
}

// The language's decimal mark in numbers a person reads.
std::string withDecimalMark(std::string number)
{
    const std::string mark = text("report.decimal_mark");
    // An empty mark, a text equal to its own key, or a dot leaves the number as it is. Otherwise
    // only the first dot is replaced.
    if (mark.empty() || mark == "report.decimal_mark" || mark == ".")
        return number;
    const auto dot = number.find('.');
    if (dot != std::string::npos)
        number.replace(dot, 1, mark);
    return number;
}

std::string millisecondsFixed(std::int64_t micros)
{
    // A negative value means no latency and gives an empty CSV cell.
    if (micros < 0)
        return "";
    char buffer[32];
    // Integer division splits off the milliseconds and three digits of microseconds, so 12345
    // gives 12.345 with no floating-point rounding.
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(micros / 1000),
                  static_cast<long long>(micros % 1000));
    return buffer;
}

std::string latencyCell(std::int64_t micros)
{
    if (micros < 0)
        return "\xE2\x80\x94";  // em dash
    return withDecimalMark(latencytext::milliseconds(micros)) + "\xC2\xA0ms";
}

const char* barColour(double uptime)
{
    // The comparisons use >=, so exactly 99.9 is good and exactly 95.0 a warning. A negative
    // uptime would fall to bad, but chart() handles buckets without results before calling this.
    return uptime >= kGoodFrom ? kColourGood : uptime >= kWarnFrom ? kColourWarn : kColourBad;
}

std::string number(double value)
{
    char buffer[32];
    // Writes coordinates and sizes with one decimal, enough for the 720-wide view box.
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// The host's timeline as bars of the share available (0 to 100 %, coloured
// by how much was missing) and a line of the average latency, scaled to the
// host's slowest stretch. Each bar carries its figures as a tooltip.
std::string chart(const Report& report, const ReportHost& host)
{
    // Sets up a 720 by 96 view box with a plot area 656 wide and 72 high. The left margin holds
    // the percentage labels and the right one holds the label for the slowest latency.
    constexpr double kWidth = 720, kHeight = 96, kTop = 6, kBottom = 18, kLeft = 40, kRight = 64;
    const double plotW = kWidth - kLeft - kRight;
    const double plotH = kHeight - kTop - kBottom;
    // n is at least one so the step never divides by zero; with an empty timeline the loop below
    // draws nothing.
    const std::size_t n = std::max<std::size_t>(1, host.timeline.size());
    const double step = plotW / static_cast<double>(n);
    // slowest is the largest bucket average. Buckets without latency return -1 and cannot raise
    // it, so it stays 0 when nothing was measured, and then no line is drawn.
    std::int64_t slowest = 0;
    for (const ReportBucket& b : host.timeline)
        slowest = std::max(slowest, b.latencyAvgUs());

    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
                      "\" role=\"img\" aria-label=\"" + htmlEscaped(formatted("report.chart_label", {host.name})) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\">";
    svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(kTop + plotH) + "\" x2=\"" + number(kLeft + plotW) +
           "\" y2=\"" + number(kTop + plotH) + "\" stroke=\"#888\" stroke-width=\"0.5\"/>";
    svg += "<text x=\"" + number(kLeft - 4) + "\" y=\"" + number(kTop + 8) + "\" class=\"axis\" text-anchor=\"end\">100\xC2\xA0%</text>";
    svg += "<text x=\"" + number(kLeft - 4) + "\" y=\"" + number(kTop + plotH) + "\" class=\"axis\" text-anchor=\"end\">0\xC2\xA0%</text>";
    std::string line;
    for (std::size_t i = 0; i < host.timeline.size(); ++i) {
        const ReportBucket& b = host.timeline[i];
        const double x = kLeft + static_cast<double>(i) * step;
        // A bar's start is from plus i whole buckets: with hourly stretches, bucket 3 starts three
        // hours after from.
        const std::int64_t start = report.from + static_cast<std::int64_t>(i) * report.bucketSeconds;
        std::string tip = dayTime(start);
        // A stretch without results gets a stub 2 units high in the no-data colour, so the gap
        // shows instead of a missing bar.
        if (b.results == 0) {
            svg += "<rect x=\"" + number(x + 0.5) + "\" y=\"" + number(kTop + plotH - 2) + "\" width=\"" +
                   number(std::max(0.5, step - 1)) + "\" height=\"2\" fill=\"" + kColourNoData + "\"><title>" +
                   htmlEscaped(tip + ": " + text("report.no_results")) + "</title></rect>";
            continue;
        }
        const double up = b.uptime();
        // Bar height is proportional to uptime and at least 1 unit, so a stretch with results but
        // none available still shows; 50 % on the 72-unit plot gives 36.
        const double h = std::max(1.0, plotH * up / 100.0);
        tip += ": " + withDecimalMark(percentText(up, 2)) + "\xC2\xA0%";
        if (b.latencyCount > 0)
            tip += ", " + latencyCell(b.latencyAvgUs());
        // The offset of 0.5 and the width of step minus 1 leave a gap between bars, and no bar is
        // narrower than 0.5.
        svg += "<rect x=\"" + number(x + 0.5) + "\" y=\"" + number(kTop + plotH - h) + "\" width=\"" +
               number(std::max(0.5, step - 1)) + "\" height=\"" + number(h) + "\" fill=\"" + barColour(up) +
               "\"><title>" + htmlEscaped(tip) + "</title></rect>";
        if (b.latencyCount > 0 && slowest > 0) {
            // Latency points scale to slowest and sit at the middle of the bar: a stretch at half
            // the slowest average is plotted halfway up.
            const double y = kTop + plotH - plotH * static_cast<double>(b.latencyAvgUs()) / static_cast<double>(slowest);
            line += (line.empty() ? "" : " ") + number(x + step / 2) + "," + number(y);
        }
    }
    // The slowest average labels the top of the line at the right, and only when a line was drawn.
    if (!line.empty()) {
        svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + kColourLatency +
               "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>";
        svg += "<text x=\"" + number(kLeft + plotW + 4) + "\" y=\"" + number(kTop + 8) + "\" class=\"axis lat\">" +
               htmlEscaped(latencyCell(slowest)) + "</text>";
    }
    svg += "<text x=\"" + number(kLeft) + "\" y=\"" + number(kHeight - 4) + "\" class=\"axis\">" +
           htmlEscaped(dayTime(report.from)) + "</text>";
    // The right-hand label is timelineTo, where the timeline stops, which is now when that comes
    // before the range's end.
    svg += "<text x=\"" + number(kLeft + plotW) + "\" y=\"" + number(kHeight - 4) +
           "\" class=\"axis\" text-anchor=\"end\">" + htmlEscaped(dayTime(report.timelineTo)) + "</text>";
    svg += "</svg>";
    return svg;
}

// The print rules force background colours so bars, swatches and header cells keep their colour on
// paper.
constexpr const char* kStyle = R"CSS(
:root { color-scheme: light; }
body { font: 14px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; color: #1b1b1b;
       background: #fff; margin: 24px auto; max-width: 960px; padding: 0 16px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 16px; margin: 0 0 2px; overflow-wrap: anywhere; }
.meta { color: #444; margin: 0 0 2px; }
.note { background: #fff4e0; border-left: 4px solid #b26a00; padding: 6px 10px; margin: 12px 0; }
.host { border-top: 1px solid #ccc; padding: 14px 0 10px; break-inside: avoid; page-break-inside: avoid; }
.group { color: #555; font-weight: normal; font-size: 13px; margin-left: 8px; }
.desc { color: #444; margin: 0 0 6px; overflow-wrap: anywhere; }
.chart { width: 100%; height: auto; display: block; margin: 4px 0 8px; }
.chart .axis { font-size: 10px; fill: #555; }
.chart .lat { fill: #1a237e; }
.legend { font-size: 12px; color: #444; margin: 0 0 6px; }
.swatch { display: inline-block; width: 10px; height: 10px; margin: 0 4px 0 10px; vertical-align: -1px; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 3px 8px; border-bottom: 1px solid #e3e3e3; text-align: right; white-space: nowrap; }
th { background: #f2f2f2; font-weight: 600; }
th:first-child, td:first-child { text-align: left; white-space: normal; overflow-wrap: anywhere; }
td.bad { color: #c62828; font-weight: 600; }
.empty { color: #555; font-style: italic; }
@media print {
  body { margin: 0; max-width: none; font-size: 11px; }
  th { background: #f2f2f2 !important; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .chart rect, .swatch { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)CSS";

}  // namespace

// Accepts only these exact lower-case names; anything else yields no format.
std::optional<ReportFormat> formatNamed(std::string_view name)
{
    if (name == "csv")
        return ReportFormat::Csv;
    if (name == "html")
        return ReportFormat::Html;
    if (name == "json")
        return ReportFormat::Json;
    return std::nullopt;
}

const char* extension(ReportFormat format)
{
    // Any value other than Csv or Html maps to json, matching the choice in write().
    switch (format) {
    case ReportFormat::Csv: return "csv";
    case ReportFormat::Html: return "html";
    default: return "json";
    }
}

std::string write(const Report& report, ReportFormat format)
{
    switch (format) {
    case ReportFormat::Csv: return csv(report);
    case ReportFormat::Html: return html(report);
    default: return json(report);
    }
}

std::string csvField(std::string_view value)
{
    std::string field(value);
    // A leading =, +, -, @, tab or carriage return gets an apostrophe so that a spreadsheet does
    // not take the cell for a formula. The quoting check runs afterwards, so "=a,b" becomes
    // "'=a,b" inside quotes.
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        field.insert(field.begin(), '\'');
    // Quotes the field only when it contains a comma, a quote, CR or LF, and inner quotes are
    // doubled.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Escapes both kinds of quote, so the result can go into text and into attributes quoted either
// way.
std::string htmlEscaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string durationText(std::int64_t seconds)
{
    // Negative durations print as zero, and from one day on a day count leads: 90061 gives "1 d
    // 01:01:01".
    seconds = std::max<std::int64_t>(0, seconds);
    char buffer[48];
    const long long days = seconds / 86400;
    const long long h = seconds % 86400 / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    if (days > 0)
        std::snprintf(buffer, sizeof buffer, "%lld d %02lld:%02lld:%02lld", days, h, m, s);
    else
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", h, m, s);
    return buffer;
}

std::string percentText(double percent, int decimals)
{
    // A negative percent, meaning no results, gives an empty text.
    if (percent < 0)
        return "";
    // Values are cut, not rounded: 99.999 with two decimals shows 99.99, so a share never reads as
    // 100.00 early.
    const double scale = std::pow(10.0, decimals);
    // A tiny allowance so that exact shares such as 99.95 are not cut to 99.94.
    const double cut = std::floor(percent * scale + 1e-7) / scale;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, cut);
    return buffer;
}

std::string csv(const Report& report)
{
    // RFC 4180: CRLF after every record, the header row first.
    std::string out =
        "host,group,service,from,to,results,available,uptime_percent,outages,downtime_seconds,"
        "longest_outage_seconds,latency_avg_ms,latency_p95_ms\r\n";
    // The range's times are formatted once and repeated on every row.
    const std::string from = isoTime(report.from), to = isoTime(report.to);
    for (const ReportHost& host : report.hosts) {
        for (const ReportService& s : host.services) {
            // The uptime with four decimals and the latencies in fixed milliseconds keep a dot
            // whatever the language. An empty cell stands for no results or no latency.
            out += csvField(host.name) + ',' + csvField(host.group) + ',' + csvField(s.name) + ',' + from + ',' + to +
                   ',' + std::to_string(s.results) + ',' + std::to_string(s.available) + ',' +
                   percentText(s.uptime(), 4) + ',' + std::to_string(s.outages) + ',' +
                   std::to_string(s.downtimeSeconds) + ',' + std::to_string(s.longestOutageSeconds) + ',' +
                   millisecondsFixed(s.latencyAvgUs) + ',' + millisecondsFixed(s.latencyP95Us) + "\r\n";
        }
    }
    return out;
}

std::string json(const Report& report)
{
    using nlohmann::json;
    // Microseconds become fractional milliseconds, or null when none were measured.
    const auto latency = [](std::int64_t us) { return us < 0 ? json(nullptr) : json(static_cast<double>(us) / 1000.0); };
    json hosts = json::array();
    for (const ReportHost& host : report.hosts) {
        json services = json::array();
        for (const ReportService& s : host.services) {
            services.push_back({{"service", s.name},
                                {"results", s.results},
                                {"available", s.available},
                                {"uptimePercent", s.results > 0 ? json(s.uptime()) : json(nullptr)},
                                {"outages", s.outages},
                                {"downtimeSeconds", s.downtimeSeconds},
                                {"longestOutageSeconds", s.longestOutageSeconds},
                                {"latencyAvgMs", latency(s.latencyAvgUs)},
                                {"latencyP95Ms", latency(s.latencyP95Us)}});
        }
        hosts.push_back({{"host", host.name}, {"group", host.group}, {"services", std::move(services)}});
    }
    json doc = {{"from", isoTime(report.from)},
                {"to", isoTime(report.to)},
                {"fromUnix", report.from},
                {"toUnix", report.to},
                {"generated", isoTime(report.generatedAt)},
                {"group", report.group ? json(*report.group) : json(nullptr)},
                {"complete", report.complete},
                {"hosts", std::move(hosts)}};
    // detailSince appears only when the kept results start after the range does, so the early part
    // of the range has no detail.
    if (report.detailSince > report.from)
        doc["detailSince"] = isoTime(report.detailSince);
    // Indents by two spaces, keeps non-ASCII text as UTF-8, and replaces invalid UTF-8 instead of
    // throwing.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string html(const Report& report)
{
    const std::string title = text("report.title");
    std::string lang = Translations::instance().currentLanguage();
    // An empty language falls back to en for the lang attribute.
    std::string out = "<!DOCTYPE html>\n<html lang=\"" + htmlEscaped(lang.empty() ? "en" : lang) +
                      "\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      // Nothing may load from elsewhere or run: the page is a document only.
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'; img-src data:\">\n<title>" +
                      htmlEscaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<header>\n<h1>" +
                      htmlEscaped(title) + "</h1>\n";
    // An empty group name means the hosts without a group and shows the ungrouped text; no group
    // at all shows the text for all hosts.
    const std::string hosts = report.group ? formatted("report.hosts_group", {report.group->empty()
                                                                                  ? text("target.group_ungrouped")
                                                                                  : *report.group})
                                           : text("report.hosts_all");
    out += "<p class=\"meta\">" + htmlEscaped(formatted("report.range", {dayTime(report.from), dayTime(report.to)})) +
           " \xC2\xB7 " + htmlEscaped(hosts) + "</p>\n";
    out += "<p class=\"meta\">" + htmlEscaped(formatted("report.generated", {dayTime(report.generatedAt)})) + "</p>\n";
    // The note on missing early detail and the incomplete note follow the same conditions as the
    // JSON fields.
    if (report.detailSince > report.from)
        out += "<p class=\"note\">" + htmlEscaped(formatted("report.detail_since", {dayTime(report.detailSince)})) +
               "</p>\n";
    if (!report.complete)
        out += "<p class=\"note\">" + htmlEscaped(text("report.incomplete")) + "</p>\n";
    // The legend's thresholds come from the constants that barColour uses. Only the first gets the
    // decimal mark, since 95 prints with no decimals.
    out += "<p class=\"legend\"><span class=\"swatch\" style=\"background:" + std::string(kColourGood) +
           "\"></span>" + htmlEscaped(formatted("report.legend_bars", {withDecimalMark(percentText(kGoodFrom, 1)) + "\xC2\xA0%",
                                                      percentText(kWarnFrom, 0) + "\xC2\xA0%"})) + "<span class=\"swatch\" style=\"background:" +
           kColourLatency + ";height:2px;vertical-align:3px\"></span>" + htmlEscaped(text("report.legend_line")) +
           "</p>\n</header>\n";
    if (report.hosts.empty())
        out += "<p class=\"empty\">" + htmlEscaped(text("report.no_hosts")) + "</p>\n";
    for (const ReportHost& host : report.hosts) {
        out += "<section class=\"host\">\n<h2>" + htmlEscaped(host.name);
        if (!host.group.empty())
            out += "<span class=\"group\">" + htmlEscaped(host.group) + "</span>";
        out += "</h2>\n";
        if (!host.description.empty())
            out += "<p class=\"desc\">" + htmlEscaped(host.description) + "</p>\n";
        // Every host gets a chart, even one without services, whose timeline then shows only
        // no-data stubs.
        out += chart(report, host) + "\n";
        // A host without services closes its section after the chart, with no table.
        if (host.services.empty()) {
            out += "<p class=\"empty\">" + htmlEscaped(text("report.no_services")) + "</p>\n</section>\n";
            continue;
        }
        out += "<table>\n<thead><tr>";
        for (const char* key : {"report.col_service", "report.col_uptime", "report.col_results", "report.col_outages",
                                "report.col_downtime", "report.col_longest", "report.col_latency_avg",
                                "report.col_latency_p95"})
            out += "<th scope=\"col\">" + htmlEscaped(text(key)) + "</th>";
        out += "</tr></thead>\n<tbody>\n";
        for (const ReportService& s : host.services) {
            const double up = s.uptime();
            out += "<tr><td>" + htmlEscaped(s.name) + "</td>";
            // Only uptimes below kWarnFrom get the bad class, so a share between 95 and 99.9 stays
            // plain in the table while its bar has the warning colour.
            out += up < 0 ? std::string("<td>\xE2\x80\x94</td>")
                          : std::string(up < kWarnFrom ? "<td class=\"bad\">" : "<td>") +
                                withDecimalMark(percentText(up, 2)) + "\xC2\xA0%</td>";
            out += "<td>" + std::to_string(s.results) + "</td><td>" + std::to_string(s.outages) + "</td>";
            out += "<td>" + durationText(s.downtimeSeconds) + "</td><td>" + durationText(s.longestOutageSeconds) +
                   "</td>";
            out += "<td>" + latencyCell(s.latencyAvgUs) + "</td><td>" + latencyCell(s.latencyP95Us) + "</td></tr>\n";
        }
        out += "</tbody>\n</table>\n</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace reportwriter
