/*
 * Decides, for each probe result, the cell colour and whether it alarms, keeping per-service state
 * between batches. evaluate picks a calm colour and decides whether the result is a failure. A new
 * passing result ends the run through endRun. A new failing one goes through failing, which
 * records the run's start, asks alarms for the mode's verdict and has judged remember it. Stored
 * results shown again only read that memory.
 */
#include "ui/outage_tracker.h"

#include <algorithm>

#include "ui/list_colours.h"

namespace {

// The colour of a result that does not alarm, by its status alone.
wxColour calmColour(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return listcolours::available();
    case ProbeStatus::Timeout: return listcolours::timeout();
    case ProbeStatus::Refused:
    case ProbeStatus::Error: return listcolours::failed();
    default: return {};
    }
}

} // namespace

bool OutageTracker::isFailure(const ScanResult& result, const AlarmRule& rule)
{
    // Timeouts always count; refusals and errors only under everyFailure; Available and any other
    // status never do.
    switch (result.status) {
    case ProbeStatus::Timeout: return true;
    case ProbeStatus::Refused:
    case ProbeStatus::Error: return rule.everyFailure;
    default: return false;
    }
}

wxColour OutageTracker::evaluate(const ServiceKey& key, const ScanResult& result, std::int64_t now,
                                 std::int64_t period, int mode, bool isNew, AlertList& alerts,
                                 const SlowRule& slow, const AlarmRule& rule)
{
    const bool slowAnswer = result.slow && result.status == ProbeStatus::Available;
    // A slow answer takes the rule's colour when it is valid, else the available colour; other
    // results go by status alone and may get an invalid colour.
    const wxColour calm = slowAnswer ? (slow.colour.IsOk() ? slow.colour : listcolours::available())
                                     : calmColour(result.status);
    // A run of slow answers (and timeouts among them) is one outage when
    // slow answers alarm; with every failure, refusals and errors join it.
    const bool failure = slowAnswer ? slow.alarms : isFailure(result, rule);
    if (!failure) {
        if (isNew)
            endRun(key);
        return calm;
    }
    // Stored results are shown again without being judged again.
    if (!isNew) {
        if (showingAlarm_.count(key) != 0)
            return listcolours::alarming();
        return showingHeld_.count(key) != 0 ? listcolours::unreachable() : calm;
    }
    return failing(key, now, period, mode, alerts, rule, calm);
}

void OutageTracker::endRun(const ServiceKey& key)
{
    outageStart_.erase(key);
    alarmed_.erase(key);
    showingAlarm_.erase(key);
    showingHeld_.erase(key);
    lastAlarm_.erase(key);
    reminding_.erase(key);
}

wxColour OutageTracker::failing(const ServiceKey& key, std::int64_t now, std::int64_t period, int mode,
                                AlertList& alerts, const AlarmRule& rule, const wxColour& calm)
{
    // emplace leaves an existing start untouched, so a continuing run keeps the time of its first
    // failure.
    outageStart_.emplace(key, now);
    if (rule.heldByParent) {
        // Not alarmed: once the parent is back, a failure still here
        // alarms as the first of its outage would.
        showingAlarm_.erase(key);
        showingHeld_.insert(key);
        return listcolours::unreachable();
    }
    showingHeld_.erase(key);
    const bool alarming = alarms(key, now, period, mode, rule.remindSeconds);
    if (alarming)
        alerts.push_back(key);
    return judged(key, alarming, calm);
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

bool OutageTracker::alarms(const ServiceKey& key, std::int64_t now, std::int64_t period, int mode,
                           std::int64_t remindSeconds)
{
    // Cleared on every decision, so reminding() reports only the latest alarm.
    reminding_.erase(key);
    switch (mode) {
    case kAlarmEvery: return true;
    case kAlarmOnce: {
        if (alarmed_.insert(key).second) {
            lastAlarm_[key] = now;
            return true;
        }
        const auto last = lastAlarm_.find(key);
        // Example: last alarm at 1000, remindSeconds 600; now 1500 stays quiet, now 1600 alarms,
        // marks a reminder and moves the last alarm to 1600.
        if (remindSeconds <= 0 || last == lastAlarm_.end() || now - last->second < remindSeconds)
            return false;
        last->second = now;
        reminding_.insert(key);
        return true;
    }
    case kAlarmAfterRetries:
        // The start is present because failing emplaces it first. Example: start 1000, period 60,
        // now 1180 gives 180 / 60 = 3 and alarms, as does every later result of the run; a period
        // of 0 counts as 1.
        return (now - outageStart_.at(key)) / std::max<std::int64_t>(period, 1) >= kRetryPeriods;
    default: return false;
    }
}

int effectiveAlarmMode(int targetOverride, int globalMode)
{
    return targetOverride >= kAlarmEvery && targetOverride <= kAlarmAfterRetries ? targetOverride
                                                                                  : globalMode;
}
