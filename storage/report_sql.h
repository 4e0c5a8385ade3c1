#pragma once
// The statements the reports read besides the statistics' own, kept apart so
// that their query plans can be checked against the indexes they rely on.

namespace report_sql {

// Oldest first, from the lookup index alone; the latency in microseconds
// for an available result that measured one (rows from before microseconds
// were kept have only whole milliseconds), else -1.
inline constexpr const char* kResults =
    "SELECT scanned_at, status, CASE WHEN status = 0 AND latency_ms >= 0 THEN (CASE WHEN latency_us >= 0 "
    "THEN latency_us ELSE latency_ms * 1000 END) ELSE -1 END FROM scan_results WHERE hostname = ? AND "
    "svc_name = ? AND scanned_at >= ? AND scanned_at < ? AND maintenance = 0 ORDER BY scanned_at;";
inline constexpr const char* kStatusBefore =
    "SELECT status FROM scan_results WHERE hostname = ? AND svc_name = ? AND scanned_at < ? AND "
    "maintenance = 0 ORDER BY scanned_at DESC LIMIT 1;";
// Results are recorded in time order and pruned from the oldest id on: the
// first row tells how far back the detail goes without reading the table.
inline constexpr const char* kOldestResult = "SELECT scanned_at FROM scan_results ORDER BY id LIMIT 1;";

}  // namespace report_sql
