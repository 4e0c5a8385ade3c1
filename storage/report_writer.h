#pragma once
// A Report as text to hand on: CSV (RFC 4180, UTF-8, a header row), a
// self-contained HTML page (inline style, an inline SVG chart per host, no
// scripts and nothing fetched from elsewhere) or JSON. Names are written as
// they are stored, escaped for each format.
#include <optional>
#include <string>
#include <string_view>

#include "storage/report.h"

enum class ReportFormat { Csv, Html, Json };

namespace reportwriter {

/// "csv", "html" or "json"; nothing for any other text.
std::optional<ReportFormat> formatNamed(std::string_view name);
/// The usual file name extension, without the dot.
const char* extension(ReportFormat format);

/// The whole file in the given format. The HTML page's texts come from the
/// current language.
std::string write(const Report& report, ReportFormat format);

std::string csv(const Report& report);
std::string html(const Report& report);
std::string json(const Report& report);

/// One CSV field, quoted where it holds a comma, a quote or a line break. A
/// text a spreadsheet would take for a formula (=, +, -, @ first) is kept
/// as text by a leading apostrophe.
std::string csvField(std::string_view text);
/// Text for HTML element content and attribute values.
std::string htmlEscaped(std::string_view text);
/// "2 d 03:04:05", "00:12:30".
std::string durationText(std::int64_t seconds);
/// A percentage with decimals places, cut rather than rounded so that anything
/// short of all never reads 100; "" for a negative value.
std::string percentText(double percent, int decimals);

}  // namespace reportwriter
