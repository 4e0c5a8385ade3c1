#pragma once
// Which hosts the target list shows: the text typed into the search field,
// the "problems only" switch and a state picked in the status bar summary;
// and the state of each host the summary counts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "model/scan_result.h"
#include "model/target.h"
#include "ui/outage_tracker.h"

/// The one state a host is counted under, worst first.
enum class HostState : std::uint8_t {
    Down,       ///< some service did not answer (timeout, refused, error)
    Slow,       ///< every service answered, some above its threshold
    Up,         ///< every probed service answered in time
    Paused,     ///< monitoring of the host is off
    Unchecked,  ///< no service of the host has a result yet
};
inline constexpr int kHostStateCount = 5;

/// A host's state and whether it counts as a problem.
struct HostHealth {
    HostState state = HostState::Unchecked;
    /// Down, slow, or a certificate that ends soon (paused hosts never).
    bool problem = false;
};

using LatestResults = std::unordered_map<ServiceKey, ScanResult, ServiceKeyHash>;

/// The state of a host from the latest result of each of its services;
/// tlsWarnDays is the host's own warning threshold for certificates.
HostHealth assessHost(const Target& target, const LatestResults& latest, std::int32_t tlsWarnDays);

class HostFilter {
public:
    /// Text to look for in host name, address, description, group and
    /// service names, without regard to case; empty matches every host.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    void setProblemsOnly(bool on) { problemsOnly_ = on; }
    bool problemsOnly() const { return problemsOnly_; }
    /// Only hosts in this state (a part of the summary), or any.
    void setState(std::optional<HostState> state) { state_ = state; }
    std::optional<HostState> state() const { return state_; }

    /// Whether any condition is set, so that some hosts may be left out.
    bool active() const { return !needle_.empty() || problemsOnly_ || state_.has_value(); }
    /// shownAddress: the address the list shows (the probed one when known).
    bool matches(const Target& target, const HostHealth& health,
                 const std::string& shownAddress = std::string()) const;

private:
    std::string text_;
    std::string needle_;  ///< text_ lowered, trimmed
    bool needleAscii_ = true;
    bool problemsOnly_ = false;
    std::optional<HostState> state_;
};
