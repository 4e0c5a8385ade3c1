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
                      const SlowRule& slow = {});

    /// Start of the current run of timeouts of a service, if one runs.
    const std::map<ServiceKey, std::int64_t>& outageStarts() const { return outageStart_; }
    /// Services whose current run already alarmed in the once mode.
    const std::set<ServiceKey>& alarmed() const { return alarmed_; }

private:
    bool alarms(const ServiceKey& key, std::int64_t now, std::int64_t period, int mode);

    /// The colour of a new result, remembering whether it alarmed.
    wxColour judged(const ServiceKey& key, bool alarming, const wxColour& calm);

    std::map<ServiceKey, std::int64_t> outageStart_;
    std::set<ServiceKey> alarmed_;
    /// Services whose latest result alarmed, by host and service name (rows
    /// and columns change with every rebuild of the list).
    std::set<ServiceKey> showingAlarm_;
};

/// The target's own alarm mode when it sets one (0 to 2), else the global one.
int effectiveAlarmMode(int targetOverride, int globalMode);
