// HostStatisticsWindow: the texts it shows, built from figures without
// looking at any control.
#include "ui/host_statistics_window.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "core/latency_text.h"
#include "core/text_format.h"
#include "core/translations.h"

namespace {

// Seconds from t until now; a time too far back to subtract counts as very old.
std::int64_t ageOf(std::int64_t t, std::int64_t now)
{
    std::int64_t age = 0;
    // The subtraction now − t is checked for overflow. On overflow, a t far in the future gives
    // the lowest value and a t far in the past gives the highest, so formatAge counts it in days.
    // A t only slightly after now gives a plain negative age.
    if (__builtin_sub_overflow(now, t, &age))
        return t > now ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return age;
}

// Local time of t formatted with "%H:%M:%S"; nothing when t has no local time.
wxString clockText(std::int64_t t)
{
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    char buffer[32];
    // localtime_r fills local rather than a shared buffer. It fails when t has no broken-down
    // time. strftime returns 0 when the text does not fit, though HH:MM:SS needs only 8 of the 32
    // bytes.
    if (localtime_r(&when, &local) == nullptr || std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local) == 0)
        return {};
    return wxString(buffer, wxConvLibc);
}

} // namespace

wxString HostStatisticsWindow::formatAge(std::int64_t t)
{
    return formatAge(t, static_cast<std::int64_t>(std::time(nullptr)));
}

wxString HostStatisticsWindow::formatAge(std::int64_t t, std::int64_t now)
{
    // Units are truncated. For example, 59 gives the now text, 3599 gives 59 min, 3600 gives 1 h,
    // 86399 gives 23 h and 90000 gives 1 day. A negative age also falls under the now text.
    if (t == 0)
        return tr("stats.never_seen");
    const std::int64_t age = ageOf(t, now);
    if (age < 60)
        return tr("stats.age_now");
    if (age < 3600)
        return textformat::formatText("stats.age_minutes", static_cast<long long>(age / 60));
    if (age < 86400)
        return textformat::formatText("stats.age_hours", static_cast<long long>(age / 3600));
    return textformat::formatText("stats.age_days", static_cast<long long>(age / 86400));
}

wxString HostStatisticsWindow::formatClock(std::int64_t t)
{
    if (t == 0)
        return "--";
    const wxString text = clockText(t);
    // A time clockText cannot convert shows as "--", the same as 0.
    return text.empty() ? wxString("--") : text;
}

std::int64_t HostStatisticsWindow::rangeStart(int index)
{
    return rangeStart(index, static_cast<std::int64_t>(std::time(nullptr)));
}

std::int64_t HostStatisticsWindow::rangeStart(int index, std::int64_t now)
{
    // Index 0 is an hour, 1 a day (kDefaultRange) and 2 a week; any other index, negative ones
    // too, means all time. For example, now 1000000 with index 1 gives 913600.
    switch (index) {
    case 0: return now - 3600;
    case 1: return now - 86400;
    case 2: return now - 604800;
    default: return 0;
    }
}

std::string HostStatisticsWindow::serviceCaption(const Service& service)
{
    std::string caption = service.name + " (" + toString(service.protocol);
    // ICMP has no port, so its caption ends right after the protocol.
    if (service.protocol != Protocol::ICMP)
        caption += ":" + std::to_string(service.port);
    return caption + ")";
}

wxString HostStatisticsWindow::statusWord(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return tr("probe.available");
    case ProbeStatus::Timeout: return tr("probe.timeout");
    case ProbeStatus::Refused: return tr("probe.refused");
    // Every status besides these three shows the error word.
    default: return tr("probe.error");
    }
}

wxString HostStatisticsWindow::uptimeLine(const ServiceStats& stats)
{
    // A total of 0 shows 0 % rather than dividing by zero; 950 available out of 1000 gives 95.0.
    const double percentage =
        stats.total > 0 ? static_cast<double>(stats.available) * 100.0 / static_cast<double>(stats.total) : 0.0;
    // Counts are 64-bit: a long history passes 2^31.
    return textformat::formatText("stats.uptime", percentage, static_cast<long long>(stats.total));
}

wxString HostStatisticsWindow::lastSeenLine(const ServiceStats& stats, std::int64_t now)
{
    // When the service last answered, not when it was last checked.
    const wxString value = stats.lastAvailableAt <= 0
                               ? tr("stats.never_seen")
                               : wxString::Format("%s  (%s)", formatAge(stats.lastAvailableAt, now),
                                                  formatClock(stats.lastAvailableAt));
    return textformat::formatText("stats.last_seen", value);
}

wxString HostStatisticsWindow::responseLine(const ServiceStats& stats)
{
    // A negative latMin means no result in the range carried a latency.
    if (stats.latMin < 0)
        return tr("stats.no_latency_data");
    const auto ms = [](std::int64_t micros) {
        return wxString::FromAscii(latencytext::milliseconds(micros).c_str());
    };
    return textformat::formatText("stats.response_time", ms(stats.latMinMicros()), ms(stats.latAvgMicros()),
                                  ms(stats.latMaxMicros()));
}

wxString HostStatisticsWindow::breakdownLine(const ServiceStats& stats)
{
    // The slow count gets its own field only when it is above zero, so a range without slow
    // results keeps the shorter line.
    if (stats.slow > 0)
        return textformat::formatText("stats.breakdown_slow", static_cast<long long>(stats.available),
                                static_cast<long long>(stats.slow), static_cast<long long>(stats.timeouts),
                                static_cast<long long>(stats.refused), static_cast<long long>(stats.errors));
    return textformat::formatText("stats.breakdown", static_cast<long long>(stats.available),
                            static_cast<long long>(stats.timeouts), static_cast<long long>(stats.refused),
                            static_cast<long long>(stats.errors));
}

wxString HostStatisticsWindow::recentChecksText(const std::vector<ScanResult>& recent)
{
    static const wxString kPass = wxString::FromUTF8("\xE2\x9C\x93");    // ✓
    static const wxString kFail = wxString::FromUTF8("\xE2\x9C\x97");    // ✗
    static const wxString kNoLatency = wxString::FromUTF8("  \xE2\x80\x94");  // two blanks, em dash
    wxString text;
    const std::size_t count = std::min<std::size_t>(recent.size(), kRecentLines);
    // recent is newest first, so the text is too; it has at most kRecentLines lines, fewer when
    // recent is shorter.
    for (std::size_t i = 0; i < count; ++i) {
        const ScanResult& r = recent[i];
        const std::int64_t micros = r.latencyMicros();
        const wxString latency =
            micros >= 0 ? wxString::Format("  %sms", latencytext::milliseconds(micros).c_str()) : kNoLatency;
        // %-10s pads the word to ten columns so the latencies line up. A slow result shows the
        // slow word in place of its status but still gets the tick when Available. A negative
        // latency shows the dash.
        text += wxString::Format("%s  %s %-10s%s\n", formatClock(r.scanned_at),
                                 r.status == ProbeStatus::Available ? kPass : kFail, r.slow ? tr("probe.slow") : statusWord(r.status), latency);
    }
    return text;
}
