/*
 * Turns microsecond latencies into millisecond text, with two truncated decimals below 10 ms.
 */
#include "core/latency_text.h"

#include <cstdio>

namespace latencytext {

std::string milliseconds(std::int64_t micros)
{
    if (micros < 0)
        return std::string();
    char text[32];
    if (micros < 10000) {
        // Worked example: 214 us gives 21 hundredths and so "0.21", while 10999 us takes the other
        // branch and gives "10".
        const long long hundredths = micros / 10;
        std::snprintf(text, sizeof text, "%lld.%02lld", hundredths / 100, hundredths % 100);
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(micros / 1000));
    }
    return text;
}

} // namespace latencytext
