#pragma once
// One monitored host, identified by its host name (byte for byte).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/action.h"
#include "model/host_address.h"
#include "model/json_serializable.h"
#include "model/maintenance_window.h"
#include "model/service.h"

struct Target : JsonSerializable {
    std::string hostname;
    std::string ipAddress;
    std::string description;
    std::string group;
    std::vector<Service> services;
    bool enabled = true;
    std::int32_t scanPeriod = 0;          ///< seconds; below 1: the global period applies
    std::int32_t alarmModeOverride = -1;  ///< -1 unset; 0 every, 1 once, 2 after retries
    std::map<std::string, std::int32_t> httpProbeOverrides;  ///< service name -> status; < 0: none
    std::int32_t slowThresholdMs = 0;  ///< ms for every service; 0: each service's own
    AddressFamily addressFamily = AddressFamily::Any;        ///< which addresses the probes may use
    std::int32_t tlsWarnDays = -1;  ///< warn when a certificate ends within this many days; < 0: the global setting
    // Alarms that know the network: which failures alarm, the host this one
    // is reached through, and reminders while an outage stays open.
    std::int32_t alarmOnOverride = -1;  ///< -1 the global setting; 0 timeouts only; 1 every failure
    std::string parent;                 ///< host name of the target this one is reached through; empty: none
    std::int32_t remindMinutes = -1;    ///< -1 the global setting; 0 never; else minutes between reminders
    MaintenanceWindows maintenance;  ///< times it is probed without alarming or counting for uptime
    std::vector<Action> actions;    ///< run when an outage of this target starts or ends (besides the global ones)

    Target() = default;
    Target(const Target&) = default;
    Target& operator=(const Target&) = default;
    Target(Target&&) = default;
    Target& operator=(Target&&) = default;

    /// Identity: the host name, byte for byte (case-sensitive).
    bool sameAs(const Target& other) const { return hostname == other.hostname; }

    /// The override for the service's name if it is 0 or more, else the
    /// service's own expected status.
    std::int32_t effectiveExpectedStatus(const Service& service) const;

    /// The target's slow threshold when it sets one, else the service's; 0: none.
    std::int32_t effectiveSlowThresholdMs(const Service& service) const
    {
        return slowThresholdMs > 0 ? slowThresholdMs : std::max<std::int32_t>(service.slowThresholdMs, 0);
    }

    /// scanPeriod if it is 1 or more, else globalPeriod.
    std::int32_t effectiveScanPeriod(std::int32_t globalPeriod) const
    {
        return scanPeriod >= 1 ? scanPeriod : globalPeriod;
    }

    /// The address probes use: hostname, or ipAddress when hostname is empty.
    const std::string& probeAddress() const { return hostname.empty() ? ipAddress : hostname; }

    /// tlsWarnDays if it is 0 or more, else globalDays.
    std::int32_t effectiveTlsWarnDays(std::int32_t globalDays) const
    {
        return tlsWarnDays >= 0 ? tlsWarnDays : globalDays;
    }

    /// alarmOnOverride if it is 0 or 1, else globalAlarmOn.
    std::int32_t effectiveAlarmOn(std::int32_t globalAlarmOn) const
    {
        return alarmOnOverride == 0 || alarmOnOverride == 1 ? alarmOnOverride : globalAlarmOn;
    }

    /// remindMinutes if it is 0 or more, else globalMinutes.
    std::int32_t effectiveRemindMinutes(std::int32_t globalMinutes) const
    {
        return remindMinutes >= 0 ? remindMinutes : globalMinutes;
    }

    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json& json) override;
};
