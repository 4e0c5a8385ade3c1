#include "app/check/config_check.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <wx/event.h>

#include "core/app_config.h"
#include "core/file_lock.h"
#include "app/check/check_metrics.h"
#include "app/check/check_output.h"
#include "app/check/pass_stats.h"
#include "engine/scan_scheduler.h"
#include "model/config_file.h"
#include "storage/database_manager.h"
#include "storage/database_sharing.h"
#include "targets/target_store.h"

namespace {

// The check has no event loop: the scheduler's events only wake the thread
// that waits for the pass.
class PassWaiter : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        const std::unique_ptr<wxEvent> owned(event);
        {
            std::lock_guard lock(mutex_);
            if (owned->GetEventType() == EVT_SCAN_RESULTS_READY)
                resultsReady_ = true;
            else if (owned->GetEventType() == EVT_SCAN_PASS_FINISHED)
                finished_ = true;
        }
        signal_.notify_all();
    }

    /// Blocks until results are ready or the pass is over; true once it is
    /// over. Results are then left to gather for a moment: thousands arriving
    /// one by one would otherwise wake this thread thousands of times.
    bool wait()
    {
        std::unique_lock lock(mutex_);
        signal_.wait(lock, [this] { return resultsReady_ || finished_; });
        signal_.wait_for(lock, kGather, [this] { return finished_; });
        resultsReady_ = false;
        return finished_;
    }

    static constexpr std::chrono::milliseconds kGather{20};

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool resultsReady_ = false;
    bool finished_ = false;
};

// One slot per result the first pass produces, in file order: for each host
// name the first enabled target with services (a later target of the same
// name is not due in that pass), one slot per service of it.
class ResultSlots {
public:
    explicit ResultSlots(const std::vector<Target>& targets)
    {
        std::unordered_set<std::string> hosts;
        for (const Target& target : targets) {
            if (!target.enabled || target.services.empty())
                continue;
            if (!hosts.insert(target.hostname).second)
                continue;
            for (const Service& service : target.services) {
                free_[keyOf(target.hostname, service.name, service.protocol, service.port)].push_back(slots_.size());
                slots_.push_back(Slot{target.hostname, service, std::nullopt});
            }
        }
        for (auto& [key, indices] : free_)
            std::reverse(indices.begin(), indices.end());  // taken from the back: first in file order first
    }

    bool empty() const { return slots_.empty(); }
    bool complete() const { return filled_ == slots_.size(); }
    std::size_t size() const { return slots_.size(); }

    /// Into the first free slot of its host and service; a repeat is dropped.
    void fill(const ScanResult& result)
    {
        const auto free = free_.find(keyOf(result.hostname, result.svc_name, result.protocol, result.port));
        if (free == free_.end() || free->second.empty())
            return;
        slots_[free->second.back()].result = result;
        free->second.pop_back();
        ++filled_;
    }

    /// Prints the filled slots that follow the ones already printed; at the
    /// end (last) also those behind a slot that stayed empty.
    void printReady(std::ostream& out, bool json, bool last = false)
    {
        bool any = false;
        for (; printed_ < slots_.size() && (last || slots_[printed_].result); ++printed_) {
            const Slot& slot = slots_[printed_];
            if (!slot.result)
                continue;
            const CheckRequest check{slot.host, ServiceArgument{slot.service.name, slot.service.protocol, slot.service.port},
                                     200};
            SensorResult outcome{slot.result->status, slot.result->latency_ms, slot.result->details};
            outcome.tlsDaysLeft = slot.result->tls_days_left;
            outcome.latencyUs = slot.result->latency_us;
            out << (json ? formatJsonLine(check, outcome) : formatTextLine(check, outcome)) << '\n';
            any = true;
        }
        if (any)
            out << std::flush;
    }

    /// The results in, in slot order.
    void addTo(CheckMetrics& metrics) const
    {
        for (const Slot& slot : slots_)
            if (slot.result)
                metrics.add(*slot.result);
    }

    bool allAvailable() const
    {
        for (const Slot& slot : slots_)
            if (!slot.result || slot.result->status != ProbeStatus::Available)
                return false;
        return true;
    }

    /// "HOST SERVICE" of every slot without a result.
    std::vector<std::string> missing() const
    {
        std::vector<std::string> out;
        for (const Slot& slot : slots_)
            if (!slot.result)
                out.push_back(slot.host + " " + slot.service.name);
        return out;
    }

private:
    struct Slot {
        std::string host;
        Service service;
        std::optional<ScanResult> result;
    };

    static std::string keyOf(const std::string& host, const std::string& name, Protocol protocol, std::uint16_t port)
    {
        std::string key = host;
        key += '\0';
        key += name;
        key += '\0';
        key += std::to_string(static_cast<int>(protocol)) + "/" + std::to_string(port);
        return key;
    }

    std::vector<Slot> slots_;
    std::unordered_map<std::string, std::vector<std::size_t>> free_;  ///< per service: its free slots, last first
    std::size_t filled_ = 0;
    std::size_t printed_ = 0;
};

}  // namespace

int runConfigCheck(const CheckOptions& options, std::ostream& out, std::ostream& err,
                   std::shared_ptr<Sensor> sensor)
{
    ConfigFileContents config;
    try {
        config = loadConfigFile(options.configFile);
    } catch (const std::exception& e) {
        err << "tellurivane-check: " << options.configFile << ": " << e.what() << "\n";
        return 2;
    }

    std::shared_ptr<DatabaseManager> database;
    std::unique_ptr<FileLock> sharedUse;
    if (!options.dbPath.empty()) {
        // Two processes writing one file lose saves to each other's locks:
        // the database of a running window is left alone. Checkers share.
        sharedUse = databasesharing::claimBesideWindow(options.dbPath);
        if (!sharedUse) {
            err << databasesharing::inUseByWindowMessage("tellurivane-check", options.dbPath) << "\n";
            return 2;
        }
        database = std::make_shared<DatabaseManager>();
        if (!database->open(options.dbPath) || !database->initSchema()) {
            err << "tellurivane-check: cannot use the database " << options.dbPath << "\n";
            return 2;
        }
    }

    // The targets live in memory only: the database, if any, receives the
    // results, while its own target list stays as the window left it.
    // Of targets sharing a host name the pass probes the first enabled one
    // with services: the store keeps one target per host name.
    std::vector<Target> probed;
    std::unordered_set<std::string> hosts;
    for (const Target& target : config.targets)
        if (target.enabled && !target.services.empty() && hosts.insert(target.hostname).second)
            probed.push_back(target);
    auto targets = std::make_shared<TargetStore>();
    targets->replaceAll(config.services, probed);

    ResultSlots slots(*targets->targets());
    if (slots.empty()) {
        err << "tellurivane-check: " << options.configFile << ": no enabled target with services\n";
        return 0;
    }

    PassWaiter waiter;
    // Built from defaults and never saved: the file path is not used.
    auto settings = std::make_shared<AppConfig>(wxString());
    ScanScheduler scheduler(settings, targets, database, &waiter, std::move(sensor));
    scheduler.setProbeTimeoutMs(options.timeoutMs);
    // One pass leaves the database's history as it is: pruning is the
    // window's, by its own settings.
    HistoryKeeper::Limits noPruning;
    noPruning.enabled = false;
    scheduler.setHistoryLimits(noPruning);
    const double cpuBefore = processCpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    scheduler.start();
    // Ends when every slot has its result; the end of the busy period is a
    // safety net that holds even if a slot could never be filled.
    for (bool over = false; !slots.complete() && !over;) {
        over = waiter.wait();
        for (const ScanResult& result : scheduler.takeResults())
            slots.fill(result);
        if (!options.openMetrics)
            slots.printReady(out, options.json);
    }
    const auto finished = std::chrono::steady_clock::now();
    scheduler.stop();
    for (const ScanResult& result : scheduler.takeResults())
        slots.fill(result);
    if (options.openMetrics) {
        CheckMetrics metrics;
        slots.addTo(metrics);
        out << metrics.render() << std::flush;
    } else {
        slots.printReady(out, options.json, true);
    }
    for (const auto& name : slots.missing())
        err << "tellurivane-check: no result for " << name << "\n";
    if (options.stats) {
        PassStats stats;
        stats.services = slots.size();
        stats.passSeconds = std::chrono::duration<double>(finished - started).count();
        stats.cpuSeconds = processCpuSeconds() - cpuBefore;
        stats.peakResidentKb = peakResidentKb();
        stats.withDatabase = database != nullptr;
        const ScanScheduler::SaveCounts counts = scheduler.saveCounts();
        stats.saved = counts.saved;
        stats.notSaved = counts.notSaved;
        stats.savingSeconds = std::chrono::duration<double>(counts.saving).count();
        err << formatPassStats(stats) << std::flush;
    }
    if (database)
        database->close();
    return slots.allAvailable() ? 0 : 1;
}
