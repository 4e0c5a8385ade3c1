#pragma once
// One check kind with its parameters.
#include <cstdint>
#include <string>
#include <utility>

#include "model/content_check.h"
#include "model/json_serializable.h"
#include "model/protocol.h"

/// Largest slow threshold in ms the dialogs offer.
inline constexpr std::int32_t kMaxSlowThresholdMs = 600000;

struct Service : JsonSerializable {
    std::string name;
    Protocol protocol = Protocol::ICMP;
    std::uint16_t port = 0;
    bool isDefault = false;
    std::int32_t httpExpectedStatus = 200;
    /// An available answer slower than this many ms reads "slow"; 0: never.
    std::int32_t slowThresholdMs = 0;
    /// HTTP and HTTPS: a text the body must (or must not) hold; inactive when empty.
    ContentCheck contentCheck;

    Service() = default;
    Service(std::string name_, Protocol protocol_, std::uint16_t port_, bool isDefault_ = false,
            std::int32_t httpExpectedStatus_ = 200)
        : name(std::move(name_)), protocol(protocol_), port(port_), isDefault(isDefault_),
          httpExpectedStatus(httpExpectedStatus_)
    {
    }
    Service(const Service&) = default;
    Service& operator=(const Service&) = default;
    Service(Service&&) = default;
    Service& operator=(Service&&) = default;

    /// Identity: protocol and port only.
    bool sameAs(const Service& other) const { return protocol == other.protocol && port == other.port; }

    nlohmann::json toJson() const override;
    void fromJson(const nlohmann::json& json) override;
};

/// Identity comparison (protocol and port), as used for duplicates.
inline bool operator==(const Service& a, const Service& b) { return a.sameAs(b); }
