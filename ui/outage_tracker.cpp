#include "ui/outage_tracker.h"

#include <algorithm>

#include "ui/list_colours.h"

wxColour OutageTracker::evaluate(const ServiceKey& key, const ScanResult& result, std::int64_t now,
                                 std::int64_t period, int mode, bool isNew, AlertList& alerts)
{
    if (result.status != ProbeStatus::Timeout) {
        // Refused and error end a run just as an answer does.
        if (isNew) {
            outageStart_.erase(key);
            alarmed_.erase(key);
        }
        switch (result.status) {
        case ProbeStatus::Available: return listcolours::available();
        case ProbeStatus::Refused:
        case ProbeStatus::Error: return listcolours::failed();
        default: return {};
        }
    }
    // Stored results are shown again without being judged again.
    if (!isNew)
        return listcolours::timeout();
    outageStart_.emplace(key, now);
    if (!alarms(key, now, period, mode))
        return listcolours::timeout();
    alerts.push_back(key);
    return listcolours::alarming();
}

bool OutageTracker::alarms(const ServiceKey& key, std::int64_t now, std::int64_t period, int mode)
{
    switch (mode) {
    case kAlarmEvery: return true;
    case kAlarmOnce: return alarmed_.insert(key).second;
    case kAlarmAfterRetries:
        return (now - outageStart_.at(key)) / std::max<std::int64_t>(period, 1) >= kRetryPeriods;
    default: return false;
    }
}

int effectiveAlarmMode(int targetOverride, int globalMode)
{
    return targetOverride >= kAlarmEvery && targetOverride <= kAlarmAfterRetries ? targetOverride
                                                                                  : globalMode;
}
