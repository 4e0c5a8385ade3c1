// JSON forms of Service and Target, as written to and read from the
// configuration file. Keys come out in byte order because nlohmann::json keeps
// object members in a sorted map.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/json_number.h"
#include "model/service.h"
#include "model/target.h"

using nlohmann::json;

namespace {

// An optional integer member; a member of the wrong type raises the library's
// type error. The caller has already made sure `object` is an object.
std::int32_t optionalInt32(const json& object, const char* key, std::int32_t fallback)
{
    const auto it = object.find(key);
    return it == object.end() ? fallback : jsonToInt32(*it);
}

} // namespace

json Service::toJson() const
{
    json out = json::object();
    out["name"] = name;
    out["protocol"] = toString(protocol);
    out["port"] = port;
    out["isDefault"] = isDefault;
    out["httpExpectedStatus"] = httpExpectedStatus;
    // Written only when set: files without thresholds keep their layout.
    if (slowThresholdMs > 0)
        out["slowThresholdMs"] = slowThresholdMs;
    // Content check: only when set, and its two switches only when not the default.
    if (contentCheck.active()) {
        out["expectText"] = contentCheck.text;
        if (!contentCheck.mustContain)
            out["expectTextAbsent"] = true;
        if (contentCheck.caseSensitive)
            out["expectTextCase"] = true;
    }
    return out;
}

void Service::fromJson(const json& value)
{
    // Filled into a fresh record so that a failure leaves *this unchanged.
    Service parsed;

    // at() raises the library's error for a missing key or a non-object value.
    parsed.name = value.at("name").get<std::string>();
    if (parsed.name.empty())
        throw std::runtime_error("Service has an empty name.");

    parsed.protocol = protocolFromString(value.at("protocol").get<std::string>());
    parsed.port = jsonToUint16(value.at("port"));

    if (parsed.protocol != Protocol::ICMP && parsed.port == 0)
        throw std::runtime_error("Service '" + parsed.name + "' has invalid port " +
                                 std::to_string(parsed.port) + ".");
    if (parsed.protocol == Protocol::ICMP && parsed.port != 0)
        throw std::runtime_error("ICMP service '" + parsed.name + "' must have port 0.");

    parsed.isDefault = value.value("isDefault", false);
    parsed.httpExpectedStatus = optionalInt32(value, "httpExpectedStatus", 200);
    parsed.slowThresholdMs = optionalInt32(value, "slowThresholdMs", 0);
    if (parsed.slowThresholdMs < 0)
        throw std::runtime_error("Service '" + parsed.name + "' has negative slowThresholdMs.");
    parsed.contentCheck.text = value.value("expectText", std::string());
    parsed.contentCheck.mustContain = !value.value("expectTextAbsent", false);
    parsed.contentCheck.caseSensitive = value.value("expectTextCase", false);
    if (parsed.contentCheck.text.size() > ContentCheck::kSearchedBytes)
        throw std::runtime_error("Service '" + parsed.name + "' has an expectText longer than 64 KiB.");

    *this = std::move(parsed);
}

json Target::toJson() const
{
    json serviceArray = json::array();
    for (const auto& service : services)
        serviceArray.push_back(service.toJson());

    json overrides = json::object();
    for (const auto& [serviceName, status] : httpProbeOverrides)
        overrides[serviceName] = json{{"expectedStatus", status}};

    json out = json::object();
    out["hostname"] = hostname;
    out["ipAddress"] = ipAddress;
    out["description"] = description;
    out["group"] = group;
    out["enabled"] = enabled;
    out["scanPeriod"] = scanPeriod;
    out["alarmModeOverride"] = alarmModeOverride;
    if (slowThresholdMs > 0)
        out["slowThresholdMs"] = slowThresholdMs;
    out["services"] = std::move(serviceArray);
    out["httpProbeOverrides"] = std::move(overrides);
    // Written only when set, so that files of targets that use neither
    // stay as earlier versions wrote them.
    if (addressFamily != AddressFamily::Any)
        out["addressFamily"] = toString(addressFamily);
    if (tlsWarnDays >= 0)
        out["tlsWarnDays"] = tlsWarnDays;
    if (alarmOnOverride == 0 || alarmOnOverride == 1)
        out["alarmOn"] = alarmOnOverride == 0 ? "timeouts" : "failures";
    if (!parent.empty())
        out["parent"] = parent;
    if (remindMinutes >= 0)
        out["remindMinutes"] = remindMinutes;
    if (!maintenance.empty()) {
        json windows = json::array();
        for (const MaintenanceWindow& window : maintenance)
            windows.push_back(window.toJson());
        out["maintenance"] = std::move(windows);
    }
    if (!actions.empty())
        out["actions"] = actionsToJson(actions);
    return out;
}

void Target::fromJson(const json& value)
{
    Target parsed;

    // "[2001:db8::1]" and "2001:db8::1" are one host.
    parsed.hostname = plainHostText(value.at("hostname").get<std::string>());
    if (parsed.hostname.empty())
        throw std::runtime_error("A target has an empty hostname.");

    parsed.ipAddress = plainHostText(value.value("ipAddress", std::string()));
    parsed.description = value.value("description", std::string());
    parsed.group = value.value("group", std::string());
    parsed.enabled = value.value("enabled", true);

    parsed.scanPeriod = optionalInt32(value, "scanPeriod", 0);
    if (parsed.scanPeriod < 0)
        throw std::runtime_error("Target '" + parsed.hostname + "' has negative scanPeriod.");

    parsed.alarmModeOverride = optionalInt32(value, "alarmModeOverride", -1);
    parsed.slowThresholdMs = optionalInt32(value, "slowThresholdMs", 0);
    if (parsed.slowThresholdMs < 0)
        throw std::runtime_error("Target '" + parsed.hostname + "' has negative slowThresholdMs.");

    // Files written before targets could be pinned to one family read as "any".
    if (const auto it = value.find("addressFamily"); it != value.end()) {
        const auto family = addressFamilyFromString(it->get<std::string>());
        if (!family)
            throw std::runtime_error("Target '" + parsed.hostname + "' has an unknown addressFamily (any, ipv4 or ipv6).");
        parsed.addressFamily = *family;
    }
    parsed.tlsWarnDays = std::max<std::int32_t>(-1, optionalInt32(value, "tlsWarnDays", -1));
    if (const auto it = value.find("alarmOn"); it != value.end()) {
        const std::string alarmOn = it->get<std::string>();
        if (alarmOn != "timeouts" && alarmOn != "failures")
            throw std::runtime_error("Target '" + parsed.hostname + "' has an unknown alarmOn (timeouts or failures).");
        parsed.alarmOnOverride = alarmOn == "timeouts" ? 0 : 1;
    }
    parsed.parent = plainHostText(value.value("parent", std::string()));
    if (parsed.parent == parsed.hostname)
        parsed.parent.clear();
    parsed.remindMinutes = std::max<std::int32_t>(-1, optionalInt32(value, "remindMinutes", -1));
    if (const auto it = value.find("maintenance"); it != value.end()) {
        if (!it->is_array())
            throw std::runtime_error("Target '" + parsed.hostname + "' has a maintenance entry that is not a list.");
        try {
            for (const auto& element : *it)
                parsed.maintenance.push_back(MaintenanceWindow::fromJson(element));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("Target '" + parsed.hostname + "': " + e.what());
        }
    }

    // Duplicates by protocol and port are kept here; the database load drops them.
    if (const auto it = value.find("services"); it != value.end() && it->is_array()) {
        for (const auto& element : *it) {
            Service service;
            service.fromJson(element);
            parsed.services.push_back(std::move(service));
        }
    }

    if (const auto it = value.find("httpProbeOverrides"); it != value.end() && it->is_object()) {
        for (const auto& [serviceName, entry] : it->items()) {
            if (!entry.is_object())
                throw json::type_error::create(
                    306, "cannot use value() with " + std::string(entry.type_name()), &entry);
            parsed.httpProbeOverrides[serviceName] = optionalInt32(entry, "expectedStatus", -1);
        }
    }

    if (const auto it = value.find("actions"); it != value.end())
        parsed.actions = actionsFromJson(*it);

    *this = std::move(parsed);
}
