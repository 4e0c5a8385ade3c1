#include "model/target_dependencies.h"

#include <unordered_set>

namespace {

const std::string kNone;

}  // namespace

TargetDependencies::TargetDependencies(const std::vector<Target>& targets)
{
    std::unordered_map<std::string, const Target*> byHost;
    for (const Target& target : targets)
        byHost[target.hostname] = &target;
    // A named parent counts when it is listed and monitored; a chain that
    // comes back to where it started counts for none of its members.
    for (const Target& target : targets) {
        if (!target.enabled || target.parent.empty())
            continue;
        const auto parent = byHost.find(target.parent);
        if (parent == byHost.end() || !parent->second->enabled)
            continue;
        parent_[target.hostname] = target.parent;
    }
    // Members of a loop lose their parent; a target that only leads into a
    // loop keeps its own (the loop's members then have none).
    std::vector<std::string> inLoop;
    for (const auto& [host, first] : parent_) {
        std::unordered_set<std::string> seen;
        for (auto up = parent_.find(first); up != parent_.end() && seen.insert(up->first).second;
             up = parent_.find(up->second))
            if (up->first == host) {
                inLoop.push_back(host);
                break;
            }
        if (first == host)
            inLoop.push_back(host);
    }
    for (const std::string& host : inLoop)
        parent_.erase(host);
}

const std::string& TargetDependencies::parentOf(const std::string& host) const
{
    const auto it = parent_.find(host);
    return it == parent_.end() ? kNone : it->second;
}

std::size_t TargetDependencies::depth(const std::string& host) const
{
    return ancestors(host).size();
}

std::vector<std::string> TargetDependencies::ancestors(const std::string& host) const
{
    std::vector<std::string> out;
    for (auto it = parent_.find(host); it != parent_.end() && out.size() <= parent_.size(); it = parent_.find(it->second))
        out.push_back(it->second);
    return out;
}

bool TargetDependencies::wouldLoop(const std::vector<Target>& targets, const std::string& child,
                                   const std::string& parent)
{
    if (parent.empty())
        return false;
    std::unordered_map<std::string, std::string> parents;
    for (const Target& target : targets)
        if (!target.parent.empty())
            parents[target.hostname] = target.parent;
    std::unordered_set<std::string> seen;
    for (std::string at = parent; !at.empty(); ) {
        if (at == child)
            return true;
        if (!seen.insert(at).second)
            return false;  // a loop above, which the child is not part of
        const auto it = parents.find(at);
        at = it == parents.end() ? std::string() : it->second;
    }
    return false;
}
