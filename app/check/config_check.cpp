#include "app/check/config_check.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/event.h>

#include "core/app_config.h"
#include "core/file_lock.h"
#include "app/check/check_output.h"
#include "engine/scan_scheduler.h"
#include "model/config_file.h"
#include "model/target_manager.h"
#include "storage/database_manager.h"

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

    /// Blocks until results are ready or the pass is over; true once it is over.
    bool wait()
    {
        std::unique_lock lock(mutex_);
        signal_.wait(lock, [this] { return resultsReady_ || finished_; });
        resultsReady_ = false;
        return finished_;
    }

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
        std::vector<std::string> hosts;
        for (const Target& target : targets) {
            if (!target.enabled || target.services.empty())
                continue;
            if (std::find(hosts.begin(), hosts.end(), target.hostname) != hosts.end())
                continue;
            hosts.push_back(target.hostname);
            for (const Service& service : target.services)
                slots_.push_back(Slot{target.hostname, service, std::nullopt});
        }
    }

    bool empty() const { return slots_.empty(); }
    bool complete() const { return filled_ == slots_.size(); }

    /// Into the first free slot of its host and service; a repeat is dropped.
    void fill(const ScanResult& result)
    {
        for (Slot& slot : slots_) {
            if (!slot.result && slot.host == result.hostname && slot.service.name == result.svc_name &&
                slot.service.protocol == result.protocol && slot.service.port == result.port) {
                slot.result = result;
                ++filled_;
                return;
            }
        }
    }

    /// Prints the filled slots that follow the ones already printed; at the
    /// end (last) also those behind a slot that stayed empty.
    void printReady(std::ostream& out, bool json, bool last = false)
    {
        for (; printed_ < slots_.size() && (last || slots_[printed_].result); ++printed_) {
            const Slot& slot = slots_[printed_];
            if (!slot.result)
                continue;
            const CheckRequest check{slot.host, ServiceArgument{slot.service.name, slot.service.protocol, slot.service.port},
                                     200};
            const SensorResult outcome{slot.result->status, slot.result->latency_ms, slot.result->details};
            out << (json ? formatJsonLine(check, outcome) : formatTextLine(check, outcome)) << '\n' << std::flush;
        }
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
    std::vector<Slot> slots_;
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
        sharedUse = std::make_unique<FileLock>(DatabaseManager::windowLockPath(options.dbPath), FileLock::Mode::Shared);
        if (sharedUse->heldElsewhere()) {
            err << "tellurivane-check: the database " << options.dbPath
                << " is in use by a running Tellurivane window; close the window first, or give --db another file\n";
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
    TargetManager& manager = TargetManager::instance();
    manager.attach(nullptr);
    for (const Service& service : config.services)
        manager.addService(service);
    for (const Target& target : config.targets)
        manager.addTarget(target);

    ResultSlots slots(manager.snapshotTargets());
    if (slots.empty()) {
        err << "tellurivane-check: " << options.configFile << ": no enabled target with services\n";
        return 0;
    }

    PassWaiter waiter;
    // Built from defaults and never saved: the file path is not used.
    auto settings = std::make_shared<AppConfig>(wxString());
    ScanScheduler scheduler(settings, database, &waiter, std::move(sensor));
    scheduler.setProbeTimeoutMs(options.timeoutMs);
    scheduler.start();
    // Ends when every slot has its result; the end of the busy period is a
    // safety net that holds even if a slot could never be filled.
    for (bool over = false; !slots.complete() && !over;) {
        over = waiter.wait();
        for (const ScanResult& result : scheduler.takeResults())
            slots.fill(result);
        slots.printReady(out, options.json);
    }
    scheduler.stop();
    for (const ScanResult& result : scheduler.takeResults())
        slots.fill(result);
    slots.printReady(out, options.json, true);
    for (const auto& name : slots.missing())
        err << "tellurivane-check: no result for " << name << "\n";
    if (database)
        database->close();
    return slots.allAvailable() ? 0 : 1;
}
