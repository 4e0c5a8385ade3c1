#pragma once
// The one working copy of all targets and of the service catalogue.
//
// Every change happens on the GUI thread and is written through to the
// database, if one is attached, while the lock is held, so a snapshot never
// shows a change the database has not been handed yet. Other threads read
// only through snapshotTargets(). While the lock is held nothing but the
// database's own operations run.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "model/service.h"
#include "model/target.h"

class DatabaseManager;

class TargetManager {
public:
    /// The process-wide instance, created on first use.
    static TargetManager& instance();

    TargetManager(const TargetManager&) = delete;
    TargetManager& operator=(const TargetManager&) = delete;

    /// Keeps the database and reloads the catalogue, then the targets, from it.
    /// A null pointer detaches: both lists empty, changes stay in memory only.
    void attach(std::shared_ptr<DatabaseManager> database);

    /// A copy of all targets; safe from any thread.
    std::vector<Target> snapshotTargets() const;
    /// The same, shared and never changed: one copy made after each change,
    /// however often it is asked for (the scheduler asks every second).
    std::shared_ptr<const std::vector<Target>> sharedSnapshot() const;

    /// Appends the target and saves it; false (and nothing happens) for a
    /// target without a host name.
    bool addTarget(const Target& target);
    /// Replaces the first target with the same host name (if any), and saves
    /// the given target under that host name in any case; false (and nothing
    /// happens) for a target without a host name.
    bool updateTarget(const Target& target);
    /// Deletes the target at the index; out of range does nothing.
    void removeTargetAt(std::size_t index);

    /// Replaces the catalogue and all targets, in the given order, dropping a
    /// service whose protocol and port came before and a target whose host
    /// name came before. With a database the change is written in one
    /// transaction; when that fails nothing changes and false is returned.
    bool replaceAll(const std::vector<Service>& services, const std::vector<Target>& targets);

    /// Appends the service unless the catalogue already has its protocol and port.
    void addService(const Service& service);
    /// Deletes the catalogue entry at the index unless it is built in or out of range.
    void removeServiceAt(std::size_t index);

    /// Direct read access without the lock: GUI thread only, since only the
    /// GUI thread changes the lists.
    const std::vector<Target>& targets() const { return targets_; }
    const std::vector<Service>& services() const { return services_; }

private:
    TargetManager() = default;

    mutable std::mutex mutex_;
    std::vector<Service> services_;
    std::vector<Target> targets_;
    std::shared_ptr<DatabaseManager> database_;
    mutable std::shared_ptr<const std::vector<Target>> shared_;  ///< made on demand; dropped by every change
};
