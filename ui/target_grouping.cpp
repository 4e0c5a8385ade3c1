#include "ui/target_grouping.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/natural_order.h"

std::vector<TargetGroup> groupTargets(const std::vector<Target>& targets)
{
    std::map<std::string, std::vector<std::size_t>, NaturalOrder> named;
    std::vector<std::size_t> ungrouped;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].group.empty())
            ungrouped.push_back(i);
        else
            named[targets[i].group].push_back(i);
    }
    std::vector<TargetGroup> groups;
    groups.reserve(named.size() + 1);
    for (auto& [name, members] : named)
        groups.push_back({name, std::move(members)});
    if (!ungrouped.empty())
        groups.push_back({std::string(), std::move(ungrouped)});
    return groups;
}

bool groupingShown(bool showGroups, const std::vector<Target>& targets)
{
    return showGroups && std::any_of(targets.begin(), targets.end(),
                                     [](const Target& t) { return !t.group.empty(); });
}

void sortMembers(std::vector<std::size_t>& members, const std::vector<Target>& targets, int column,
                 int order)
{
    // Each key read once, not once per comparison; only the keys sorted by are made.
    std::vector<NaturalOrder::Key> keys(targets.size());
    const bool byAddress = column == 1 && (order == 1 || order == 2);
    for (std::size_t index : members)
        keys[index] = NaturalOrder::Key(byAddress ? targets[index].ipAddress : targets[index].hostname);
    sortMembers(members, keys, keys, column, order);
}

void sortMembers(std::vector<std::size_t>& members, const std::vector<NaturalOrder::Key>& hostKeys,
                 const std::vector<NaturalOrder::Key>& addressKeys, int column, int order)
{
    const bool byAddress = column == 1 && (order == 1 || order == 2);
    const bool descending = (column == 0 || column == 1) && order == 2;
    const std::vector<NaturalOrder::Key>& keys = byAddress ? addressKeys : hostKeys;
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        const int cmp = NaturalOrder::compare(keys[a], keys[b]);
        return descending ? cmp > 0 : cmp < 0;
    });
}

std::vector<std::string> serviceColumnNames(const std::vector<Target>& targets)
{
    // Over the hosts in natural order, not in the order the list holds them:
    // that order differs between a session (hosts as added) and the next
    // start (hosts as stored), and the columns must not move with it.
    std::vector<std::size_t> order(targets.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    sortMembers(order, targets, 0, 1);
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (std::size_t index : order)
        for (const Service& service : targets[index].services)
            if (seen.insert(service.name).second)
                names.push_back(service.name);
    return names;
}
