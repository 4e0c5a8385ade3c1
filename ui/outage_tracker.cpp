#include "ui/outage_tracker.h"

#include <algorithm>

#include "ui/list_colours.h"

wxColour OutageTracker::evaluate(const ServiceKey& key, const ScanResult& result, std::int64_t now,
                                 std::int64_t period, int mode, bool isNew, AlertList& alerts,
                                 const SlowRule& slow)
{
    const bool slowAnswer = result.slow && result.status == ProbeStatus::Available;
    if (slowAnswer) {
        const wxColour calm = slow.colour.IsOk() ? slow.colour : listcolours::available();
        if (!slow.alarms) {
            if (isNew) {
                outageStart_.erase(key);
                alarmed_.erase(key);
                showingAlarm_.erase(key);
            }
            return calm;
        }
        // A run of slow answers (and timeouts among them) is one outage.
        if (!isNew)
            return showingAlarm_.count(key) != 0 ? listcolours::alarming() : calm;
        outageStart_.emplace(key, now);
        const bool alarming = alarms(key, now, period, mode);
        if (alarming)
            alerts.push_back(key);
        return judged(key, alarming, calm);
    }
    if (result.status != ProbeStatus::Timeout) {
        // Refused and error end a run just as an answer does.
        if (isNew) {
            outageStart_.erase(key);
            alarmed_.erase(key);
            showingAlarm_.erase(key);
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
        return showingAlarm_.count(key) != 0 ? listcolours::alarming() : listcolours::timeout();
    outageStart_.emplace(key, now);
    const bool alarming = alarms(key, now, period, mode);
    if (alarming)
        alerts.push_back(key);
    return judged(key, alarming, listcolours::timeout());
}

wxColour OutageTracker::judged(const ServiceKey& key, bool alarming, const wxColour& calm)
{
    if (!alarming) {
        showingAlarm_.erase(key);
        return calm;
    }
    showingAlarm_.insert(key);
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
