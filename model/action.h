#pragma once
// Something to run when an outage starts or ends: a command or a webhook.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct Action {
    enum class Kind { Command, Webhook };

    Kind kind = Kind::Command;
    /// Command: the program and its arguments, each may hold {host},
    /// {service}, {status}, {detail} and {since}. Run without a shell.
    std::vector<std::string> argv;
    /// Webhook: where the JSON document is posted (http or https).
    std::string url;
    bool onStart = true;  ///< when an outage starts
    bool onEnd = true;    ///< when it ends
    std::int32_t timeoutMs = 10000;

    bool operator==(const Action&) const = default;

    nlohmann::json toJson() const;
    /// Throws the library's error or std::runtime_error for a malformed entry.
    static Action fromJson(const nlohmann::json& value);
};

/// A list of actions as a JSON array, and back (throws as Action::fromJson).
nlohmann::json actionsToJson(const std::vector<Action>& actions);
std::vector<Action> actionsFromJson(const nlohmann::json& value);
