#pragma once
// One outage of one service as the database keeps it, and the figures read
// from many of them. An outage runs from the service's first result that was
// not available to its first available one; while it lasts it is open.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/protocol.h"

struct OutageRecord {
    std::int64_t id = 0;
    std::string hostname;
    std::string svcName;
    std::int64_t startedAt = 0;  ///< Unix seconds of the first failed result
    std::int64_t endedAt = 0;    ///< Unix seconds of the first available result (when not open)
    bool open = false;           ///< no available result yet
    ProbeStatus worst = ProbeStatus::Error;  ///< the worst outcome so far (see outageSeverity)
    std::int64_t results = 0;    ///< failed results it is made of
    std::string detail;          ///< the detail text of its first failed result
    std::int64_t seconds = 0;    ///< of it within the range it was read for (open ones up to its end)
};

/// Which outages to read: those that overlap [from, to), optionally of one
/// host or of the hosts of one group ("" is the hosts without a group).
struct OutageFilter {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string hostname;               ///< empty: every host
    std::optional<std::string> group;   ///< set: only the hosts of this group
};

/// Per host and service: the outages that overlap a range.
struct OutageTotals {
    std::string hostname;
    std::string svcName;
    std::int64_t count = 0;
    std::int64_t seconds = 0;         ///< their downtime within the range
    std::int64_t longestSeconds = 0;  ///< the longest of them, within the range
    bool open = false;                ///< one of them is still open
};

/// How bad an outcome is for an outage: a timeout (nothing answered) is
/// worst, then an error, then a refusal (the host answered); 0 for available.
inline int outageSeverity(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Timeout: return 3;
    case ProbeStatus::Error: return 2;
    case ProbeStatus::Refused: return 1;
    case ProbeStatus::Available: return 0;
    }
    return 2;
}

/// Seconds within [from, to) in which at least one of the outages was
/// running (overlapping outages of several services count once); open ones
/// run up to to.
std::int64_t outageUnionSeconds(const std::vector<OutageRecord>& outages, std::int64_t from, std::int64_t to);
