/*
 * Converts outage actions to and from JSON. toJson writes a command or webhook key and only the
 * switches that differ from their defaults. fromJson reads that shape back and checks the program,
 * the address scheme and the timeout range. The list functions work element by element, so one
 * malformed entry makes the whole list throw.
 */
#include "model/action.h"

#include <stdexcept>

#include "model/json_number.h"

using nlohmann::json;

nlohmann::json Action::toJson() const
{
    json out = json::object();
    if (kind == Kind::Command) {
        out["command"] = argv;
    } else {
        out["webhook"] = url;
    }
    if (!onStart)
        out["onStart"] = false;
    if (!onEnd)
        out["onEnd"] = false;
    out["timeoutMs"] = timeoutMs;
    return out;
}

Action Action::fromJson(const nlohmann::json& value)
{
    Action action;
    // A "command" key decides the kind even if "webhook" is also present; without it, at() throws
    // when "webhook" is missing.
    if (const auto it = value.find("command"); it != value.end()) {
        action.kind = Kind::Command;
        action.argv = it->get<std::vector<std::string>>();
        if (action.argv.empty() || action.argv.front().empty())
            throw std::runtime_error("An action's command names no program.");
    } else {
        action.kind = Kind::Webhook;
        action.url = value.at("webhook").get<std::string>();
        // rfind at position 0 is a prefix test.
        if (action.url.rfind("http://", 0) != 0 && action.url.rfind("https://", 0) != 0)
            throw std::runtime_error("An action's webhook is not an http or https address.");
    }
    action.onStart = value.value("onStart", true);
    action.onEnd = value.value("onEnd", true);
    if (const auto it = value.find("timeoutMs"); it != value.end())
        action.timeoutMs = jsonToInt32(*it);
    // With no timeoutMs member the default of 10000 stays, which passes this range.
    if (action.timeoutMs < 100 || action.timeoutMs > 3600 * 1000)
        throw std::runtime_error("An action's timeoutMs is outside 100..3600000.");
    return action;
}

nlohmann::json actionsToJson(const std::vector<Action>& actions)
{
    json out = json::array();
    for (const Action& action : actions)
        out.push_back(action.toJson());
    return out;
}

std::vector<Action> actionsFromJson(const nlohmann::json& value)
{
    std::vector<Action> actions;
    for (const auto& element : value)
        actions.push_back(Action::fromJson(element));
    return actions;
}
