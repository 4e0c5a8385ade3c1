#pragma once
// Outage bookkeeping of the target list: when each run of timeouts began and
// which runs already alarmed, and the decision whether a result alarms.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/colour.h>

#include "model/scan_result.h"

/// A service of a host: (host name, service name), compared byte by byte.
using ServiceKey = std::pair<std::string, std::string>;
/// Hash of a ServiceKey, for the maps the list looks results up in.
struct ServiceKeyHash {
    std::size_t operator()(const ServiceKey& key) const noexcept
    {
        const std::size_t h = std::hash<std::string>()(key.first);
        return h ^ (std::hash<std::string>()(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

/// The services that alarmed in one batch, one entry per alarming result.
using AlertList = std::vector<ServiceKey>;

/// Alarm modes (the settings' AlarmMode, or a target's own).
enum AlarmMode : int { kAlarmEvery = 0, kAlarmOnce = 1, kAlarmAfterRetries = 2 };

/// How slow answers are judged: their cell colour, and whether they count as
/// an outage for the alarms ("also when slow") or as plain answers.
struct SlowRule {
    wxColour colour;
    bool alarms = false;
};

/// Which failures alarm (the settings' AlarmOn, or a target's own).
enum AlarmOn : int { kAlarmOnTimeouts = 0, kAlarmOnEveryFailure = 1 };

/// What a result is judged by besides the alarm mode.
struct AlarmRule {
    /// Refused and error (an ended certificate is one) count as an outage
    /// too, not only timeouts. Off here, so a tracker used without a rule
    /// judges timeouts alone; the window passes the setting (on by default).
    bool everyFailure = false;
    /// In the once mode, alarm again after this many seconds while the
    /// outage stays open; 0: never.
    std::int64_t remindSeconds = 0;
    /// The host this one is reached through is down: a failure is shown as
    /// unreachable and never alarms; the run still counts from its start.
    bool heldByParent = false;
};

class OutageTracker {
public:
    /// A run of timeouts alarms in the after-retries mode once it has lasted this many periods.
    static constexpr std::int64_t kRetryPeriods = 3;

    /// The cell colour for a result, possibly invalid (leave the cell as it is).
    /// A new result (isNew) also moves the bookkeeping: any other status than
    /// timeout ends the run; a timeout starts or continues it and, when the
    /// mode says so, appends key to alerts and gives the alarming colour.
    /// A result shown again (not new) gets the colour it got when it came: an
    /// alarming one stays alarming through every redraw of the list.
    /// now is the wall-clock time the batch is applied; period at least 1.
    /// A slow answer (see SlowRule) has the slow colour; when slow answers
    /// alarm it is judged like a timeout, only its cell keeps the slow colour
    /// unless it alarms.
    wxColour evaluate(const ServiceKey& key, const ScanResult& result, std::int64_t now,
                      std::int64_t period, int mode, bool isNew, AlertList& alerts,
                      const SlowRule& slow = {}, const AlarmRule& rule = {});

    /// Whether the result counts as part of an outage under rule (a slow
    /// answer is judged by the caller's SlowRule, not here).
    static bool isFailure(const ScanResult& result, const AlarmRule& rule);

    /// Start of the current run of timeouts of a service, if one runs.
    const std::map<ServiceKey, std::int64_t>& outageStarts() const { return outageStart_; }
    /// Services whose current run already alarmed in the once mode.
    const std::set<ServiceKey>& alarmed() const { return alarmed_; }
    /// Services whose latest alarm was a reminder of an outage that had alarmed before.
    bool reminding(const ServiceKey& key) const { return reminding_.count(key) != 0; }
    /// Services shown as unreachable because the host they are reached through is down.
    const std::set<ServiceKey>& held() const { return showingHeld_; }
private:
    bool alarms(const ServiceKey& key, std::int64_t now, std::int64_t period, int mode, std::int64_t remindSeconds);
    /// Forgets the run of a service that answered (or whose failure no longer counts).
    void endRun(const ServiceKey& key);
    /// A new failing result: starts or continues the run and decides the alarm.
    wxColour failing(const ServiceKey& key, std::int64_t now, std::int64_t period, int mode,
                     AlertList& alerts, const AlarmRule& rule, const wxColour& calm);

    /// The colour of a new result, remembering whether it alarmed.
    wxColour judged(const ServiceKey& key, bool alarming, const wxColour& calm);

    std::map<ServiceKey, std::int64_t> outageStart_;
    std::set<ServiceKey> alarmed_;
    /// Services whose latest result alarmed, by host and service name (rows
    /// and columns change with every rebuild of the list).
    std::set<ServiceKey> showingAlarm_;
    /// When each open run last alarmed (for reminders).
    std::map<ServiceKey, std::int64_t> lastAlarm_;
    std::set<ServiceKey> reminding_;
    /// Services whose latest result failed while their parent was down.
    std::set<ServiceKey> showingHeld_;
};

/// The target's own alarm mode when it sets one (0 to 2), else the global one.
int effectiveAlarmMode(int targetOverride, int globalMode);
