/*
 * Keeps the targets and services in memory as shared snapshots that are never changed once
 * published. Readers copy the current pointer under snapshotMutex_ and keep their snapshot alive.
 * Each change takes changeMutex_, checks against the current snapshot and saves to the database
 * when there is one. Only after that does it publish a changed copy, so a failed save leaves
 * memory as it was.
 */
#include "targets/target_store.h"

#include <algorithm>
#include <set>
#include <utility>

#include "storage/database_manager.h"

namespace {

using TargetList = std::vector<Target>;
using ServiceList = std::vector<Service>;

// A linear search by host name; returns end() when no target has that name.
TargetList::const_iterator findHost(const TargetList& targets, const std::string& hostname)
{
    return std::find_if(targets.begin(), targets.end(),
                        [&](const Target& t) { return t.hostname == hostname; });
}

// Two services count as the same when sameAs says so; that rule also decides what is a duplicate.
ServiceList::const_iterator findService(const ServiceList& services, const Service& service)
{
    return std::find_if(services.begin(), services.end(),
                        [&](const Service& s) { return s.sameAs(service); });
}

} // namespace

// Loads both lists once; without a database both start empty and changes live only in memory.
TargetStore::TargetStore(std::shared_ptr<DatabaseManager> database)
    : database_(std::move(database)),
      targets_(std::make_shared<const TargetList>(database_ ? database_->loadTargets() : TargetList{})),
      services_(std::make_shared<const ServiceList>(database_ ? database_->loadServices() : ServiceList{}))
{
}

TargetStore::Targets TargetStore::targets() const
{
    // Copies the pointer under the lock; the caller's snapshot stays valid even after a later
    // publish replaces it.
    std::lock_guard lock(snapshotMutex_);
    return targets_;
}

TargetStore::Services TargetStore::services() const
{
    std::lock_guard lock(snapshotMutex_);
    return services_;
}

std::optional<Target> TargetStore::find(const std::string& hostname) const
{
    // Holding the snapshot keeps the iterator valid; the target is returned as a copy.
    const Targets current = targets();
    const auto it = findHost(*current, hostname);
    if (it == current->end())
        return std::nullopt;
    return *it;
}

void TargetStore::publish(Targets targets, Services services)
{
    std::lock_guard lock(snapshotMutex_);
    // A null argument leaves that list as it is, so one call can replace either list or both.
    if (targets)
        targets_ = std::move(targets);
    if (services)
        services_ = std::move(services);
}

// The host name is each target's identity: in the database, in the
// scheduler's bookkeeping and in the window's rows. A second target with the
// same name, or one without a name, would share another's slot.
TargetStore::Change TargetStore::addTarget(const Target& target)
{
    // One target goes through the same checks and save path as a batch.
    return addTargets({target});
}

TargetStore::Change TargetStore::addTargets(const std::vector<Target>& targets)
{
    // Held across check, save and publish, so two changes cannot both pass their checks against
    // the same snapshot.
    std::lock_guard change(changeMutex_);
    const Targets current = this->targets();
    std::set<std::string> hosts;
    // One bad entry rejects the whole batch before anything is saved: for {"a", "a"} the second
    // insert fails and the result is Invalid.
    for (const Target& target : targets)
        if (target.hostname.empty() || !hosts.insert(target.hostname).second ||
            findHost(*current, target.hostname) != current->end())
            return Change::Invalid;
    // The loop passes an empty batch, so it is rejected here.
    if (targets.empty())
        return Change::Invalid;
    // One target is saved with saveTarget, several with addTargets.
    if (database_ && !(targets.size() == 1 ? database_->saveTarget(targets.front())
                                           : database_->addTargets(targets)))
        return Change::NotSaved;
    // The published list is copied, never edited, because readers may still hold it.
    auto next = std::make_shared<TargetList>(*current);
    next->insert(next->end(), targets.begin(), targets.end());
    publish(std::move(next), nullptr);
    return Change::Made;
}

TargetStore::Change TargetStore::updateTarget(const Target& target)
{
    std::lock_guard change(changeMutex_);
    const Targets current = targets();
    const auto it = findHost(*current, target.hostname);
    // The host name is the key, so this cannot rename a target.
    if (target.hostname.empty() || it == current->end())
        return Change::Invalid;
    if (database_ && !database_->updateTarget(target.hostname, target))
        return Change::NotSaved;
    auto next = std::make_shared<TargetList>(*current);
    (*next)[static_cast<std::size_t>(it - current->begin())] = target;
    publish(std::move(next), nullptr);
    return Change::Made;
}

TargetStore::Change TargetStore::removeTarget(const std::string& hostname)
{
    std::lock_guard change(changeMutex_);
    const Targets current = targets();
    const auto it = findHost(*current, hostname);
    if (it == current->end())
        return Change::Invalid;
    if (database_ && !database_->removeTarget(hostname))
        return Change::NotSaved;
    auto next = std::make_shared<TargetList>(*current);
    next->erase(next->begin() + (it - current->begin()));
    publish(std::move(next), nullptr);
    return Change::Made;
}

TargetStore::Replacement TargetStore::replaceAll(const std::vector<Service>& services,
                                                 const std::vector<Target>& targets)
{
    // Duplicates are dropped before the lock is taken; the first occurrence wins and later ones
    // are reported.
    Replacement outcome;
    auto newServices = std::make_shared<ServiceList>();
    for (const Service& service : services) {
        if (findService(*newServices, service) == newServices->end())
            newServices->push_back(service);
        else
            outcome.skippedServices.push_back(service);
    }
    auto newTargets = std::make_shared<TargetList>();
    std::set<std::string> seenHosts;
    for (const Target& target : targets) {
        // For hosts "a", "" and "a", the first "a" is kept and skippedHosts gets "" and "a".
        if (!target.hostname.empty() && seenHosts.insert(target.hostname).second)
            newTargets->push_back(target);
        else
            outcome.skippedHosts.push_back(target.hostname);
    }

    // The lock is taken only for saving and publishing, since nothing here reads the current
    // snapshot.
    std::lock_guard change(changeMutex_);
    // When the save fails nothing is published and the counts are not set, but the skipped lists
    // are still returned.
    if (database_ && !database_->replaceConfiguration(*newServices, *newTargets)) {
        outcome.change = Change::NotSaved;
        return outcome;
    }
    outcome.change = Change::Made;
    outcome.targets = newTargets->size();
    outcome.services = newServices->size();
    publish(std::move(newTargets), std::move(newServices));
    return outcome;
}

TargetStore::Change TargetStore::addService(const Service& service)
{
    std::lock_guard change(changeMutex_);
    const Services current = services();
    if (findService(*current, service) != current->end())
        return Change::Invalid;
    if (database_ && !database_->addService(service))
        return Change::NotSaved;
    auto next = std::make_shared<ServiceList>(*current);
    next->push_back(service);
    publish(nullptr, std::move(next));
    return Change::Made;
}

TargetStore::Change TargetStore::setServiceSlowThreshold(const Service& service,
                                                         std::int32_t thresholdMs)
{
    std::lock_guard change(changeMutex_);
    const Services current = services();
    const auto it = findService(*current, service);
    if (it == current->end())
        return Change::Invalid;
    Service changed = *it;
    // A negative threshold is stored as 0, so -5 becomes 0.
    changed.slowThresholdMs = std::max<std::int32_t>(thresholdMs, 0);
    if (database_ && !database_->updateServiceSlowThreshold(changed))
        return Change::NotSaved;
    auto next = std::make_shared<ServiceList>(*current);
    (*next)[static_cast<std::size_t>(it - current->begin())] = changed;
    publish(nullptr, std::move(next));
    return Change::Made;
}

TargetStore::Change TargetStore::setServiceContentCheck(const Service& service, const ContentCheck& check)
{
    std::lock_guard change(changeMutex_);
    const Services current = services();
    const auto it = findService(*current, service);
    // Content checks apply only to HTTP and HTTPS services, and their text may be at most
    // kSearchedBytes long.
    if (it == current->end() || (it->protocol != Protocol::HTTP && it->protocol != Protocol::HTTPS) ||
        check.text.size() > ContentCheck::kSearchedBytes)
        return Change::Invalid;
    Service changed = *it;
    changed.contentCheck = check;
    if (database_ && !database_->updateServiceContentCheck(changed))
        return Change::NotSaved;
    auto next = std::make_shared<ServiceList>(*current);
    (*next)[static_cast<std::size_t>(it - current->begin())] = changed;
    publish(nullptr, std::move(next));
    return Change::Made;
}

TargetStore::Change TargetStore::removeService(const Service& service)
{
    std::lock_guard change(changeMutex_);
    const Services current = services();
    const auto it = findService(*current, service);
    // Default services cannot be removed.
    if (it == current->end() || it->isDefault)
        return Change::Invalid;
    // The database gets the stored entry, not the argument, which may differ in fields that sameAs
    // ignores.
    if (database_ && !database_->removeService(*it))
        return Change::NotSaved;
    auto next = std::make_shared<ServiceList>(*current);
    next->erase(next->begin() + (it - current->begin()));
    publish(nullptr, std::move(next));
    return Change::Made;
}
