/*
 * Holds the in-memory targets and service catalogue behind one mutex, and mirrors each change to
 * the attached database while the lock is held. Other threads read copies; sharedSnapshot caches
 * one copy until a change clears it. attach loads both lists, and without a database changes live
 * in memory only.
 */
#include "model/target_manager.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "storage/database_manager.h"

// The results of the write-through calls are not examined on purpose: the
// change in memory stands, and the database logs its own failure.

TargetManager& TargetManager::instance()
{
    static TargetManager manager;
    return manager;
}

void TargetManager::attach(std::shared_ptr<DatabaseManager> database)
{
    std::lock_guard lock(mutex_);
    database_ = std::move(database);
    // Drop the cached snapshot, since both lists are about to be reloaded.
    shared_.reset();
    services_ = database_ ? database_->loadServices() : std::vector<Service>{};
    targets_ = database_ ? database_->loadTargets() : std::vector<Target>{};
}

std::vector<Target> TargetManager::snapshotTargets() const
{
    std::lock_guard lock(mutex_);
    return targets_;
}

std::shared_ptr<const std::vector<Target>> TargetManager::sharedSnapshot() const
{
    std::lock_guard lock(mutex_);
    // Copy only when a change has cleared the cache; every call until the next change then returns
    // the same vector.
    if (!shared_)
        shared_ = std::make_shared<const std::vector<Target>>(targets_);
    return shared_;
}

// The host name is each target's identity: in the database, in the
// scheduler's bookkeeping and in the window's rows. Without one, every such
// target would share one slot and only the first would ever be probed.
bool TargetManager::addTarget(const Target& target)
{
    if (target.hostname.empty())
        return false;
    std::lock_guard lock(mutex_);
    // Clear the cached snapshot before changing the list, so the next sharedSnapshot copies the
    // new state.
    shared_.reset();
    targets_.push_back(target);
    if (database_)
        database_->saveTarget(target);
    return true;
}

bool TargetManager::updateTarget(const Target& target)
{
    if (target.hostname.empty())
        return false;
    std::lock_guard lock(mutex_);
    shared_.reset();
    const auto it = std::find_if(targets_.begin(), targets_.end(),
                                 [&](const Target& t) { return t.sameAs(target); });
    // The match is by host name, so a target whose host name was changed finds no old entry to
    // replace.
    if (it != targets_.end())
        *it = target;
    if (database_)
        database_->updateTarget(target.hostname, target);
    return true;
}

void TargetManager::removeTargetAt(std::size_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= targets_.size())
        return;
    shared_.reset();
    // Delete from the database first, while the index still names the right host.
    if (database_)
        database_->removeTarget(targets_[index].hostname);
    targets_.erase(std::next(targets_.begin(), static_cast<std::ptrdiff_t>(index)));
}

bool TargetManager::replaceAll(const std::vector<Service>& services,
                               const std::vector<Target>& targets)
{
    // Deduplicate before taking the lock; the first occurrence of each protocol and port, or of
    // each host name, wins.
    std::vector<Service> newServices;
    std::set<std::pair<Protocol, std::uint16_t>> seenServices;
    for (const Service& service : services)
        if (seenServices.emplace(service.protocol, service.port).second)
            newServices.push_back(service);
    std::vector<Target> newTargets;
    std::set<std::string> seenHosts;
    for (const Target& target : targets)
        if (seenHosts.insert(target.hostname).second)
            newTargets.push_back(target);

    std::lock_guard lock(mutex_);
    // A failed write returns before memory is touched, so both lists stay as they were.
    if (database_ && !database_->replaceConfiguration(newServices, newTargets))
        return false;
    services_ = std::move(newServices);
    targets_ = std::move(newTargets);
    return true;
}

void TargetManager::addService(const Service& service)
{
    std::lock_guard lock(mutex_);
    // Duplicates are judged by protocol and port only, so a new name on an existing protocol and
    // port is ignored without notice.
    if (std::any_of(services_.begin(), services_.end(),
                    [&](const Service& s) { return s.sameAs(service); }))
        return;
    services_.push_back(service);
    if (database_)
        database_->addService(service);
}

void TargetManager::removeServiceAt(std::size_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= services_.size() || services_[index].isDefault)
        return;
    // The database row is removed using the entry itself, before the erase invalidates it.
    if (database_)
        database_->removeService(services_[index]);
    services_.erase(std::next(services_.begin(), static_cast<std::ptrdiff_t>(index)));
}
