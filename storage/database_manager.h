#pragma once
// The one SQLite connection of the process: schema, targets and catalogue,
// recording of probe results and the statistics read from them.
//
// Every operation may be called from any thread. One gate keeps each
// operation, and each whole save transaction, apart from every other use of
// the connection; the window's operations go before waiting saves. Failures
// are logged (quoting SQLite) and returned as false, an empty list or -1.0;
// nothing here throws.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/scan_result.h"
#include "model/service.h"
#include "model/target.h"
#include "storage/connection_gate.h"
#include "storage/host_counts.h"
#include "storage/outage_record.h"
#include "storage/result_sample.h"
#include "storage/outcome_totals.h"
#include "storage/service_stats.h"
#include "storage/stored_trace.h"

/// What one pruning step did.
struct HistoryPruneStep {
    bool ok = false;            ///< the step's transaction committed
    std::int64_t deleted = 0;   ///< history rows removed
    std::int64_t nextId = 0;    ///< first id of the next step
    bool more = false;          ///< the row at nextId is older than the cutoff too
};

/// Page figures of the database file.
struct DatabaseFileSpace {
    std::int64_t pageSize = 0;
    std::int64_t pages = 0;
    std::int64_t freePages = 0;
    bool incrementalVacuum = false;  ///< free pages can be handed back to the file system

    std::int64_t bytes() const { return pageSize * pages; }
    std::int64_t freeBytes() const { return pageSize * freePages; }
};

/// What a save of many results did.
struct BatchSave {
    std::vector<bool> saved;  ///< one flag per result: true when it is in the database
    /// Another connection held the write lock for longer than the save could
    /// wait: the results not saved can be saved later as they are (usually
    /// the whole batch).
    bool busy = false;
};

struct sqlite3;

class DatabaseManager {
public:
    DatabaseManager() = default;
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // --- connection and schema ---

    /// How long a statement waits for another connection's lock (the window
    /// and tellurivane-check --db may share a file) before it fails with
    /// "database is locked".
    static constexpr int kBusyTimeoutMs = 5000;
    /// What the steps of the history maintenance and the start's catalogue
    /// entries wait for another connection's lock at most: each is tried
    /// again later, and none may hold up the saves or the window meanwhile.
    static constexpr int kShortBusyWaitMs = 100;

    /// The file beside a database that the window locks exclusively while it
    /// uses the database, and tellurivane-check with a shared lock: the
    /// checker refuses a database a running window holds. The same for every
    /// path that names the file (links and relative paths are resolved).
    static std::string windowLockPath(const std::string& databasePath);

    /// Why a file is open read-only.
    enum class ReadOnlyReason {
        None,             ///< open for writing (or closed)
        FileNotWritable,  ///< the file or its directory cannot be written (read-only file system, modes)
        UpgradeFailed,    ///< its layout could not be brought up to date; it was left as it was
        NewerSchema,      ///< made by a later version of the program
    };

    /// Opens (or creates, mode 0600) the database file at a UTF-8 path;
    /// closes a previous connection first. A file that cannot be written
    /// is opened read-only.
    bool open(const std::string& path);
    /// The busy timeout for this connection and later opens (tests shorten it).
    void setBusyTimeout(int milliseconds);
    /// Closes the connection if it is open.
    void close();
    /// True while a connection is open.
    bool isOpen() const;
    /// Brings the file's layout up to date through the numbered steps of
    /// SchemaMigrations. True when the file is ready to be written. When an
    /// upgrade fails, or the file comes from a later version, it is left as
    /// it was and reopened read-only; a read-only file is never changed.
    bool initSchema();
    /// Why the open file is read-only; None when it can be written or nothing is open.
    ReadOnlyReason readOnlyReason() const;
    /// Inserts the built-in catalogue entries whose protocol and port are missing.
    bool seedDefaultServices();

    // --- targets and catalogue ---

    /// All targets with their services and overrides, ordered by group, then host name.
    std::vector<Target> loadTargets();
    /// The whole catalogue: built-in entries first, then by protocol text and port.
    std::vector<Service> loadServices();
    /// Writes the target row and replaces its services and expected-status
    /// overrides, all or nothing.
    bool saveTarget(const Target& target);
    /// Inserts the given services of one target.
    bool saveTargetServices(const std::string& hostname, const std::vector<Service>& services);
    /// Saves an edited target, dropping the rows of its old host name when it changed.
    bool updateTarget(const std::string& oldHostname, const Target& target);
    /// Saves several new targets (with services and overrides) in one
    /// transaction: all of them or, after a failure, none.
    bool addTargets(const std::vector<Target>& targets);
    /// Deletes one target; its services go by cascade, its results stay.
    bool removeTarget(const std::string& hostname);
    /// Inserts a catalogue entry unless its protocol and port are already there.
    bool addService(const Service& service);
    /// Stores the slow threshold of the catalogue entry with the service's protocol and port.
    bool updateServiceSlowThreshold(const Service& service);
    /// Writes a catalogue entry's content check (found by protocol and port).
    bool updateServiceContentCheck(const Service& service);
    /// Deletes the catalogue entry with the service's protocol and port.
    bool removeService(const Service& service);
    /// Deletes the whole catalogue.
    bool clearServices();
    /// Deletes all overrides and target services, then all targets.
    bool clearTargets();
    /// Replaces the whole catalogue and all targets (with their services) in
    /// one transaction: after a failure the previous ones are all still there.
    bool replaceConfiguration(const std::vector<Service>& services,
                              const std::vector<Target>& targets);

    // --- results ---

    /// Records one result in history, latest state and daily roll-up in one transaction.
    bool saveScanResult(const ScanResult& result);
    /// Records many results in one transaction (the same three writes each).
    /// When that fails, each is tried once more in a transaction of its own,
    /// so one bad result never loses its neighbours. One flag per result:
    /// true when it is in the database.
    /// A batch refused because another connection holds the write lock is
    /// not tried again result by result: each try would only wait again.
    std::vector<bool> saveScanResults(const std::vector<ScanResult>& results);
    /// The same, waiting at most wait (not the busy timeout) for another
    /// connection's write lock; when it stays held, nothing is saved and busy
    /// is set. For the result writer, which keeps such a batch for later.
    BatchSave saveScanResults(const std::vector<ScanResult>& results, std::chrono::milliseconds wait);
    /// True when another connection holds the write lock now, so that a write
    /// would have to wait for it. Does not wait itself.
    bool lockedElsewhere();

    // --- history maintenance (bounded steps, for a thread other than the window's) ---

    /// One pruning step: deletes the history rows with ids in [fromId, fromId + span)
    /// dated before cutoff, in one short transaction. Latest state and roll-up
    /// are never touched. nextId is where the next step starts; more is true
    /// while the row there is older than cutoff too.
    HistoryPruneStep pruneHistoryStep(std::int64_t fromId, std::int64_t span, std::int64_t cutoff);
    /// The smallest history id; -1 when there is no history (or no database).
    std::int64_t oldestHistoryId();
    /// Pages, free pages and vacuum mode of the file.
    DatabaseFileSpace fileSpace();
    /// Hands up to pages free pages back to the file system (incremental
    /// vacuum; a file in that mode only). False when it failed.
    bool releaseFreePages(int pages);
    /// Copies what the log holds into the file, so the file takes its final
    /// size (pages released by releaseFreePages leave it only then).
    bool checkpoint();
    /// Rewrites the whole file once, on a connection of its own, switching it
    /// to incremental vacuum; until then pruning frees pages for reuse but the
    /// file keeps its size. Reads on this connection go on meanwhile; saves
    /// find the write lock held (the result writer keeps its results for
    /// later), so it belongs on a thread of its own. cancel (may be null)
    /// ends it early, also while it waits for a lock; the file then stays as
    /// it was.
    bool enableIncrementalVacuum(const std::atomic<bool>* cancel = nullptr);
    /// The path the database was opened with; empty while closed.
    std::string path() const;

    // --- statistics (since <= 0: all time, from the daily roll-up) ---

    /// Percentage of available results of a host since a time; -1.0 when there are none.
    double loadHostUptime(const std::string& hostname, std::int64_t since);
    /// loadHostUptime for many hosts at once, one figure per host in the given
    /// order: whole days come from the daily roll-up and only part of one day
    /// from the history, so the cost does not grow with the window.
    std::vector<double> loadHostUptimes(const std::vector<std::string>& hostnames,
                                        std::int64_t since);
    /// Per host, the results of the days firstDay to lastDay (inclusive) in the daily roll-up.
    std::vector<HostCounts> loadHostDayCounts(const std::vector<std::string>& hostnames,
                                              std::int64_t firstDay, std::int64_t lastDay);
    /// Per host, the results in the history with from <= scanned_at < to.
    std::vector<HostCounts> loadHostSpanCounts(const std::vector<std::string>& hostnames,
                                               std::int64_t from, std::int64_t to);
    /// Figures of one service since a time, with its current status.
    ServiceStats loadServiceStats(const std::string& hostname, const std::string& svcName,
                                  std::int64_t since);
    /// At most limit history results of one service, newest first, without details.
    std::vector<ScanResult> loadRecentScanResults(const std::string& hostname,
                                                  const std::string& svcName, std::int32_t limit);
    /// The latest state of every service, ordered by host name, then service name.
    std::vector<ScanResult> loadLatestScanResults();

    // --- outages (recorded with the results; kept as long as the daily roll-up) ---

    /// The outages that overlap [from, to) (for one host or group when the
    /// filter says so): open ones first, then newest first; at most limit
    /// (0: all). Their seconds are clipped to the range.
    std::vector<OutageRecord> loadOutages(const OutageFilter& filter, std::int64_t limit = 0);
    /// Per host and service, ordered by them: how many outages overlap the
    /// range, their downtime and the longest, clipped to the range.
    std::vector<OutageTotals> loadOutageTotals(const OutageFilter& filter);

    // --- reports (over any range; from the same statements as the statistics) ---

    /// loadServiceStats over from <= scanned_at < to.
    ServiceStats loadServiceStatsBetween(const std::string& hostname, const std::string& svcName,
                                         std::int64_t from, std::int64_t to);
    /// Calls visit for each result of one service with from <= scanned_at < to,
    /// oldest first, leaving out those of maintenance windows, as the
    /// statistics do. False when the results could not be read.
    bool visitResults(const std::string& hostname, const std::string& svcName, std::int64_t from,
                      std::int64_t to, const std::function<void(const ResultSample&)>& visit);
    /// The status of the service's last result before a time (maintenance
    /// left out); nothing when it has none.
    std::optional<ProbeStatus> statusBefore(const std::string& hostname, const std::string& svcName,
                                            std::int64_t at);
    /// When the oldest detailed result was recorded; 0 when there is none.
    std::int64_t oldestResultTime();

    // --- path traces (a trace's host must be a target; it goes with it) ---

    /// Stores a trace with its hops in one transaction; its id, or -1 when it failed.
    std::int64_t saveTrace(const StoredTrace& trace);
    /// The newest trace of a host, of one reason when given; nothing when there is none.
    std::optional<StoredTrace> loadLatestTrace(const std::string& hostname,
                                               std::optional<TraceReason> reason = std::nullopt);
    /// Deletes the traces started before cutoff with their hops; how many, -1 on failure.
    int pruneTraces(std::int64_t cutoff);

    // --- metrics ---

    /// Checks per outcome of every host's service over the whole daily
    /// roll-up (which pruning leaves alone), ordered by host, then service.
    std::vector<OutcomeTotals> loadOutcomeTotals();

private:
    ServiceStats loadServiceStatsWith(const std::string& hostname, const std::string& svcName, const char* sql,
                                      std::int64_t from, std::int64_t to);
    bool openReadOnlyLocked(const std::string& path);
    bool execSql(const std::string& sql);
    /// Runs a two-column count query per host: host bound first, then a and b.
    std::vector<HostCounts> countPerHost(const char* sql, const std::vector<std::string>& hostnames,
                                         std::int64_t a, std::int64_t b);

    // Bodies that run with the gate already held, shared by several operations.
    void closeLocked();
    /// Inserts each entry unless its protocol and port are there; true when all completed.
    bool insertServices(const std::vector<Service>& services);
    void loadContentChecksAndActions(std::vector<Target>& targets);
    void loadContentChecks(std::vector<Service>& services);
    bool writeTarget(const Target& target);
    bool deleteTargetRow(const std::string& hostname);
    bool saveTargetServicesLocked(const std::string& hostname, const std::vector<Service>& services);
    bool saveOverridesLocked(const Target& target);
    /// lockedOut (may be null) tells whether a failure was another connection's lock.
    bool saveScanResultLocked(const ScanResult& result, bool logFailure, bool* lockedOut = nullptr);
    /// waitMs < 0: the connection's busy timeout.
    BatchSave saveBatch(const std::vector<ScanResult>& results, int waitMs);
    bool commitTargetTransaction(const Target& target, const std::string* oldHostname);
    const char* errorMessage() const;

    sqlite3* db_ = nullptr;
    std::string path_;
    int busyTimeoutMs_ = kBusyTimeoutMs;
    ReadOnlyReason readOnly_ = ReadOnlyReason::None;
    bool refusedSaveLogged_ = false;
    mutable ConnectionGate gate_;
};
