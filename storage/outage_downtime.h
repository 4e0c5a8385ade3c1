#pragma once
// Per host, the downtime that a list of outages makes within a range: how
// many there were, how long at least one service was down (overlapping
// outages of several services count once) and the longest.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/outage_record.h"

struct HostDowntime {
    std::string hostname;
    std::int64_t outages = 0;
    std::int64_t seconds = 0;         ///< time with at least one service down
    std::int64_t longestSeconds = 0;  ///< the longest outage, within the range
    bool open = false;                ///< one of them is still open
};

/// One entry per host of outages (read for [from, to)), most downtime first,
/// then by host name.
std::vector<HostDowntime> hostDowntimes(const std::vector<OutageRecord>& outages, std::int64_t from, std::int64_t to);
