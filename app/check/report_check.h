#pragma once
// tellurivane-check --report --db PATH --from DATE --to DATE [--format ...]:
// the report the window exports, from a database no window holds open.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "app/check/check_options.h"

/// Unix seconds of "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DDTHH:MM[:SS]"
/// in local time, or in UTC with a trailing "Z"; nothing for any other text
/// or a date that does not exist.
std::optional<std::int64_t> parseReportTime(const std::string& text);

/// Writes the report to out (or options.reportOutput). Returns 0, or 2 with
/// a message on err when the dates or the database cannot be used.
int runReportCheck(const CheckOptions& options, std::ostream& out, std::ostream& err, std::int64_t now);
