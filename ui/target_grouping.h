#pragma once
// How the target list orders its rows and which service columns it has.
#include <cstddef>
#include <string>
#include <vector>

#include "core/natural_order.h"
#include "model/target.h"

/// The targets of one group, as indexes into the target list, in list order.
struct TargetGroup {
    std::string name;  ///< empty for the targets without a group
    std::vector<std::size_t> members;
};

/// Groups in display order: the named ones in natural order of their names
/// (NaturalOrder), then the targets without a group (if any).
std::vector<TargetGroup> groupTargets(const std::vector<Target>& targets);

/// Whether header rows are shown: the setting is on and some target has a group.
bool groupingShown(bool showGroups, const std::vector<Target>& targets);

/// Sorts the members of one group in natural order (NaturalOrder) by host
/// name (column 0) or address (column 1); ascending for order 1, descending
/// for 2. Any other column or order sorts them ascending by host name, so
/// the rows have the same order whatever order the list holds the hosts in.
void sortMembers(std::vector<std::size_t>& members, const std::vector<Target>& targets, int column,
                 int order);
/// The same with the keys of every target's host name and address made
/// beforehand (indexed as the targets), for a list sorted again and again.
void sortMembers(std::vector<std::size_t>& members, const std::vector<NaturalOrder::Key>& hostKeys,
                 const std::vector<NaturalOrder::Key>& addressKeys, int column, int order);

/// The distinct service names over all targets (disabled ones too), in the
/// order they first appear with the hosts taken in natural order of their
/// names; names are compared exactly.
std::vector<std::string> serviceColumnNames(const std::vector<Target>& targets);
