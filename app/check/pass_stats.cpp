/*
 * Measures the process with getrusage and formats the --stats figures, one per line, each a label
 * followed by a value. A rate whose divisor is zero prints "-" instead of being divided.
 */
#include "app/check/pass_stats.h"

#include <sys/resource.h>

#include <cstdio>

namespace {

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The value is formatted into a fixed 128-byte buffer, and snprintf truncates anything longer.
std::string line(const char* label, const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return std::string(label) + text + "\n";
}

}  // namespace

double processCpuSeconds()
{
    // Zero-initialised, so the fields read below are zero if getrusage fills nothing in.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::int64_t peakResidentKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

std::string formatPassStats(const PassStats& s)
{
    const double n = static_cast<double>(s.services);
    std::string text;
    text += "services:          " + std::to_string(s.services) + "\n";
    text += line("pass time:         ", "%.3f s", s.passSeconds);
    text += s.passSeconds > 0 ? line("probes per second: ", "%.1f", n / s.passSeconds)
                              : std::string("probes per second: -\n");
    // CPU per probe in microseconds: 0.312 s over 10000 services gives 31.2 us.
    text += n > 0 ? line("CPU per probe:     ", "%.1f us", s.cpuSeconds / n * 1e6) : std::string("CPU per probe:     -\n");
    text += line("peak memory:       ", "%.1f MB resident", static_cast<double>(s.peakResidentKb) / 1024.0);
    if (s.withDatabase) {
        char detail[160];
        std::snprintf(detail, sizeof detail, " (%llu saved, %llu not saved; %.3f s in transactions)",
                      static_cast<unsigned long long>(s.saved), static_cast<unsigned long long>(s.notSaved),
                      s.savingSeconds);
        text += s.savingSeconds > 0
                    ? line("saves per second:  ", "%.0f", static_cast<double>(s.saved) / s.savingSeconds)
                    : std::string("saves per second:  -\n");
        // The detail goes in before the last character, the newline of the saves line, so it ends
        // that line: "85210" becomes "85210 (10000 saved, 0 not saved; ...)".
        text.insert(text.size() - 1, detail);
    }
    return text;
}
