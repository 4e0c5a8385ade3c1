#include "ui/target_grouping.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/translations.h"

std::vector<TargetGroup> groupTargets(const std::vector<Target>& targets)
{
    std::map<std::string, std::vector<std::size_t>> named;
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
    if ((column != 0 && column != 1) || (order != 1 && order != 2))
        return;
    // Each key converted once, not once per comparison.
    std::map<std::size_t, wxString> keys;
    for (std::size_t index : members) {
        const Target& t = targets[index];
        keys[index] = Translations::fromUtf8Lossy(column == 0 ? t.hostname : t.ipAddress);
    }
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        const int cmp = keys[a].CmpNoCase(keys[b]);
        return order == 1 ? cmp < 0 : cmp > 0;
    });
}

std::vector<std::string> serviceColumnNames(const std::vector<Target>& targets)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const Target& target : targets)
        for (const Service& service : target.services)
            if (seen.insert(service.name).second)
                names.push_back(service.name);
    return names;
}
