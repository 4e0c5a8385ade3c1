#pragma once
// The one owner of all targets and of the service catalogue.
//
// Each list is an immutable snapshot: readers on any thread take the current
// one and keep it as long as they like, and every change builds a new list and
// replaces the old one as a whole in one private step (publish). A change
// reaches the snapshot only once the database, if one is given, has taken it:
// a change the database refuses leaves everything as it was and says so.
//
// Targets are known by their host name, catalogue entries by protocol and
// port; no change is addressed by a position in a list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/service.h"
#include "model/target.h"

class DatabaseManager;

class TargetStore {
public:
    using Targets = std::shared_ptr<const std::vector<Target>>;
    using Services = std::shared_ptr<const std::vector<Service>>;

    /// What became of a change.
    enum class Change {
        Made,      ///< in memory, and in the database when there is one
        Invalid,   ///< nothing to do or not allowed (no host name, unknown or known host, built-in service)
        NotSaved,  ///< the database refused it; nothing changed
    };

    /// What a replacement of everything loaded, and what it left out.
    struct Replacement {
        Change change = Change::Invalid;
        std::size_t targets = 0;   ///< targets now in the store
        std::size_t services = 0;  ///< catalogue entries now in the store
        /// Host names that came again (or were empty), in the order given.
        std::vector<std::string> skippedHosts;
        /// Catalogue entries whose protocol and port came before.
        std::vector<Service> skippedServices;
    };

    /// Reads the catalogue and the targets from the database and writes every
    /// change through to it; without one the lists start empty and live in
    /// memory only.
    explicit TargetStore(std::shared_ptr<DatabaseManager> database = nullptr);

    TargetStore(const TargetStore&) = delete;
    TargetStore& operator=(const TargetStore&) = delete;

    /// The current lists; safe from any thread. The same pointer comes back
    /// until the next change.
    Targets targets() const;
    Services services() const;
    /// A copy of the target with this host name, if there is one.
    std::optional<Target> find(const std::string& hostname) const;

    /// Appends the target. Invalid without a host name or when one with the
    /// same host name is there.
    Change addTarget(const Target& target);
    /// Appends several targets in one transaction: all or none. Invalid when
    /// one has no host name, two share one, or one is already present.
    Change addTargets(const std::vector<Target>& targets);
    /// Replaces the target with the same host name; Invalid when there is none.
    Change updateTarget(const Target& target);
    /// Deletes the target with this host name; Invalid when there is none.
    Change removeTarget(const std::string& hostname);

    /// Replaces the catalogue and all targets, in the given order, leaving out
    /// a service whose protocol and port came before and a target whose host
    /// name came before or is empty. With a database the change is written in
    /// one transaction.
    Replacement replaceAll(const std::vector<Service>& services, const std::vector<Target>& targets);

    /// Appends the service; Invalid when the catalogue has its protocol and port.
    Change addService(const Service& service);
    /// Sets the slow threshold (ms, 0 none; below 0 counts as 0) of the entry
    /// with the service's protocol and port; Invalid when there is none.
    /// Targets keep the copies they already have.
    Change setServiceSlowThreshold(const Service& service, std::int32_t thresholdMs);
    /// Sets a catalogue entry's content check (HTTP and HTTPS entries only).
    Change setServiceContentCheck(const Service& service, const ContentCheck& check);
    /// Deletes the entry with the service's protocol and port; Invalid when
    /// there is none or it is built in.
    Change removeService(const Service& service);

private:
    /// The one step by which new lists become visible; a null pointer keeps
    /// that list as it is.
    void publish(Targets targets, Services services);

    std::shared_ptr<DatabaseManager> database_;
    /// Serialises changes, so that each starts from the lists the last one left.
    std::mutex changeMutex_;
    /// Guards the two pointers only; held for a copy or a swap, never longer.
    mutable std::mutex snapshotMutex_;
    Targets targets_;
    Services services_;
};
