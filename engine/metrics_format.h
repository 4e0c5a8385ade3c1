#pragma once
// Rendering a snapshot in the Prometheus text format 0.0.4 or OpenMetrics 1.0.
#include <string>
#include <string_view>

#include "engine/metrics_snapshot.h"

enum class MetricsFormat {
    PrometheusText,  ///< text/plain; version=0.0.4
    OpenMetrics,     ///< application/openmetrics-text; version=1.0.0 (ends in "# EOF")
};

/// The Content-Type header value of a format.
const char* metricsContentType(MetricsFormat format);

/// The format a scraper's Accept header asks for: OpenMetrics when it names
/// application/openmetrics-text (with a q above 0), else the text format.
MetricsFormat metricsFormatForAccept(std::string_view acceptHeader);

/// The whole exposition of a snapshot, without sample timestamps.
std::string renderMetrics(const MetricsSnapshot& snapshot, MetricsFormat format);

/// A label value as the formats want it: backslash, double quote and line
/// feed escaped, invalid UTF-8 replaced by U+FFFD. Appended to out.
void appendMetricsLabelValue(std::string& out, std::string_view value);

/// A sample value written without the locale: shortest round-trip form,
/// "NaN", "+Inf", "-Inf". Appended to out.
void appendMetricsNumber(std::string& out, double value);
