#pragma once
// The uptime of many hosts over a window that moves forward with the clock,
// kept up to date from one call to the next: the counts of days and of part
// days that can no longer change are kept, and each call reads only what
// changed since the last one (today's roll-up rows and the sliver of history
// the window's start has passed). Gives loadHostUptime's figures.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/host_counts.h"

class DatabaseManager;

class UptimeTally {
public:
    /// Results recorded up to this long after their scan time are still
    /// expected; a span counts as settled only once it ended this long ago.
    static constexpr std::int64_t kSettleSeconds = 600;

    /// One figure per host, -1.0 without data: the share of available
    /// results since `since` (0 or less: all time), at the wall-clock time now.
    std::vector<double> uptimes(DatabaseManager& database, const std::vector<std::string>& hosts,
                                std::int64_t since, std::int64_t now);

private:
    struct Span {
        bool valid = false;
        std::int64_t from = 0, to = 0;  ///< days (inclusive) or seconds [from, to)
        std::vector<HostCounts> counts;
    };
    void settledDays(DatabaseManager& database, std::int64_t firstDay, std::int64_t lastDay);
    void settledPart(DatabaseManager& database, std::int64_t since, std::int64_t end);

    std::vector<std::string> hosts_;
    Span days_;  ///< whole settled days
    Span part_;  ///< the settled part of a day before the first whole day
};
