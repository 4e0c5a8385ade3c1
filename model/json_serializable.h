#pragma once
#include <nlohmann/json.hpp>

/// A record that reads itself from and writes itself into a JSON object.
struct JsonSerializable {
    virtual nlohmann::json toJson() const = 0;
    virtual void fromJson(const nlohmann::json& json) = 0;
    virtual ~JsonSerializable() = default;
};
