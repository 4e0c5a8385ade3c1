#pragma once
// The statements of the statistics queries, kept apart so that their query
// plans can be checked against the indexes they rely on.

namespace statistics_sql {

inline constexpr const char* kUptimeAllTime =
    "SELECT SUM(total), SUM(available) FROM scan_daily WHERE hostname = ?;";
inline constexpr const char* kUptimeWindow =
    "SELECT COUNT(*), SUM(CASE WHEN status = 0 THEN 1 ELSE 0 END) FROM scan_results WHERE "
    "hostname = ? AND scanned_at >= ? AND maintenance = 0;";

// The counts of many hosts, one row per host: its index in the JSON array of
// host names (parameter 1), its results and its available results. Over the
// days ?2 to ?3 of the daily roll-up, or over the history ?2 <= scanned_at < ?3.
inline constexpr const char* kUptimeDays =
    "SELECT h.key, SUM(d.total), SUM(d.available) FROM json_each(?1) AS h JOIN scan_daily AS d "
    "ON d.hostname = h.value AND d.day >= ?2 AND d.day <= ?3 GROUP BY h.key;";
inline constexpr const char* kUptimeSpan =
    "SELECT h.key, COUNT(*), SUM(CASE WHEN r.status = 0 THEN 1 ELSE 0 END) FROM json_each(?1) AS "
    "h JOIN scan_results AS r ON r.hostname = h.value AND r.scanned_at >= ?2 AND r.scanned_at < "
    "?3 AND r.maintenance = 0 GROUP BY h.key;";

// The average is the summed latency over the summed count, so days with more
// samples weigh more; averaging the daily averages would be wrong.
inline constexpr const char* kStatsAllTime =
    "SELECT   SUM(total), SUM(available), SUM(timeouts), SUM(refused), SUM(errors),   "
    "MIN(lat_min),   CASE WHEN SUM(lat_count) > 0 THEN SUM(lat_sum) / SUM(lat_count) END,   "
    "MAX(lat_max),   NULLIF(MAX(last_available_at), 0),   NULLIF(MAX(last_scanned_at), 0),   "
    "SUM(slow),   MIN(lat_min_us),   CASE WHEN SUM(lat_count) > 0 THEN SUM(lat_sum_us) / "
    "SUM(lat_count) END,   MAX(lat_max_us) FROM "
    "scan_daily WHERE hostname = ? AND svc_name = ?;";

// A history row's latency in microseconds: rows from before microseconds
// were kept have only their whole milliseconds.
#define TV_LATENCY_US                                                                                  \
    "(CASE WHEN latency_us >= 0 THEN latency_us WHEN latency_ms >= 0 THEN latency_ms * 1000 ELSE -1 " \
    "END)"
inline constexpr const char* kStatsWindow =
    "SELECT   COUNT(*),   SUM(CASE WHEN status = 0 THEN 1 ELSE 0 END),   SUM(CASE WHEN status "
    "= 1 THEN 1 ELSE 0 END),   SUM(CASE WHEN status = 2 THEN 1 ELSE 0 END),   SUM(CASE WHEN "
    "status = 3 THEN 1 ELSE 0 END),   MIN(CASE WHEN status = 0 AND latency_ms >= 0 THEN "
    "latency_ms ELSE NULL END),   CAST(AVG(CASE WHEN status = 0 AND latency_ms >= 0 THEN "
    "latency_ms ELSE NULL END) AS INTEGER),   MAX(CASE WHEN status = 0 AND latency_ms >= 0 THEN "
    "latency_ms ELSE NULL END),   MAX(CASE WHEN status = 0 THEN scanned_at ELSE NULL END),   "
    "MAX(scanned_at),   SUM(CASE WHEN status = 0 AND slow <> 0 THEN 1 ELSE 0 END),   "
    "MIN(CASE WHEN status = 0 AND latency_ms >= 0 THEN " TV_LATENCY_US " END),   "
    "CAST(AVG(CASE WHEN status = 0 AND latency_ms >= 0 THEN " TV_LATENCY_US " END) AS INTEGER),   "
    "MAX(CASE WHEN status = 0 AND latency_ms >= 0 THEN " TV_LATENCY_US " END) FROM "
    "scan_results WHERE hostname = ? AND svc_name = ? AND scanned_at >= ? AND scanned_at < ? AND maintenance = 0;";

inline constexpr const char* kCurrentStatus =
    "SELECT status FROM latest_scan_results WHERE hostname = ? AND svc_name = ?;";
inline constexpr const char* kRecentResults =
    "SELECT hostname, svc_name, protocol, port, status, latency_ms, scanned_at, slow, latency_us FROM "
    "scan_results WHERE hostname = ? AND svc_name = ? ORDER BY scanned_at DESC LIMIT ?;";
inline constexpr const char* kLatestResults =
    "SELECT hostname, svc_name, protocol, port, status, latency_ms, scanned_at, slow, latency_us, details, "
    "maintenance FROM latest_scan_results ORDER BY hostname, svc_name;";

#undef TV_LATENCY_US

}  // namespace statistics_sql
