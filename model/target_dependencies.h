#pragma once
// Which target each target is reached through (its parent: the gateway, the
// switch, the VPN end), as far as the list allows: a parent that is not in
// the list, is switched off, or closes a loop counts as no parent at all.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/target.h"

class TargetDependencies {
public:
    TargetDependencies() = default;
    explicit TargetDependencies(const std::vector<Target>& targets);

    /// The parent a target's alarms follow; empty: none. Only enabled targets
    /// have one, and only an enabled one that is in the list.
    const std::string& parentOf(const std::string& host) const;
    /// How many parents lie above a target (0: none).
    std::size_t depth(const std::string& host) const;
    /// The parents of a target, nearest first.
    std::vector<std::string> ancestors(const std::string& host) const;

    /// Whether naming parent for child would close a loop (the parent is the
    /// child itself, or is reached through the child), by the parents as set.
    static bool wouldLoop(const std::vector<Target>& targets, const std::string& child, const std::string& parent);

private:
    std::unordered_map<std::string, std::string> parent_;
};
