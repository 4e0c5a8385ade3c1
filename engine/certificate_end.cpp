#include "engine/certificate_end.h"

#include <climits>
#include <cstdio>
#include <ctime>

std::optional<CertificateEnd> certificateEnd(const ASN1_TIME* notAfter, const ASN1_TIME* now)
{
    if (notAfter == nullptr)
        return std::nullopt;
    std::tm end{};
    if (ASN1_TIME_to_tm(notAfter, &end) != 1)
        return std::nullopt;
    int days = 0;
    int seconds = 0;
    if (ASN1_TIME_diff(&days, &seconds, now, notAfter) != 1)
        return std::nullopt;
    // days and seconds share their sign; whole days left round down, so a
    // certificate that ended an hour ago has -1 days, not 0.
    long long whole = days;
    if (days <= 0 && seconds < 0)
        --whole;
    CertificateEnd out;
    out.daysLeft = static_cast<std::int32_t>(whole < INT32_MIN ? INT32_MIN + 1 : whole > INT32_MAX ? INT32_MAX : whole);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d UTC", 1900LL + end.tm_year, end.tm_mon + 1,
                  end.tm_mday, end.tm_hour, end.tm_min, end.tm_sec);
    out.text = text;
    return out;
}
