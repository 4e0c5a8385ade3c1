/*
 * Runs the daemon. run() loads the configuration, starts the file watch, claims and opens the
 * database, seeds the metrics book and starts the endpoint, then builds the settings and starts
 * the scheduler. It then loops in poll over the signal channel, the eventfd and the inotify
 * descriptor. The scheduler's events reach that loop only as eventfd writes from SchedulerWaker,
 * after which results go into the state log and the book. File events arm a settle timer so that
 * several writes lead to one load; SIGHUP loads at once, and any other signal stops the daemon and
 * returns 0.
 */
#include "app/daemon/daemon.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <wx/event.h>

#include "app/daemon/signal_channel.h"
#include "core/app_config.h"
#include "core/file_lock.h"
#include "core/logger.h"
#include "core/program_version.h"
#include "core/user_paths.h"
#include "engine/metrics_book.h"
#include "engine/metrics_endpoint.h"
#include "engine/metrics_textfile.h"
#include "engine/scan_scheduler.h"
#include "model/config_file.h"
#include "storage/database_files.h"
#include "storage/database_manager.h"
#include "storage/database_sharing.h"
#include "targets/target_store.h"

// The daemon has no event loop of the toolkit: the scheduler's queued events
// only wake the main loop through an eventfd.
class SchedulerWaker : public wxEvtHandler {
public:
    // fd_ is borrowed: the daemon's wake_ owns it and is made before this handler.
    explicit SchedulerWaker(int fd) : fd_(fd) {}

    void QueueEvent(wxEvent* event) override
    {
        // The event is taken over, inspected and deleted here; it is never dispatched to a
        // handler.
        const std::unique_ptr<wxEvent> owned(event);
        // The flag is stored before the write, so a main loop woken by that write finds it set.
        if (owned->GetEventType() == EVT_SCAN_PASS_FINISHED)
            passFinished_.store(true);
        const std::uint64_t one = 1;
        // Each event adds one to the eventfd counter, which makes it readable; a write interrupted
        // by a signal is retried, and other failures are ignored.
        while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    /// True once after each finished pass.
    bool takePassFinished() { return passFinished_.exchange(false); }

private:
    int fd_;
    // This is atomic because QueueEvent and the main loop that calls takePassFinished can run on
    // different threads.
    std::atomic<bool> passFinished_{false};
};

namespace {

std::size_t serviceCount(const std::vector<Target>& targets)
{
    std::size_t count = 0;
    for (const Target& target : targets)
        count += target.services.size();
    return count;
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Two watchers are told apart by their location; without one given, the
// machine's name does that.
std::string defaultLocation()
{
    char name[256] = {};
    // gethostname need not terminate a truncated name, so the zeroed buffer and the size less one
    // keep a final NUL. An empty name also falls back to "unknown".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "unknown";
    return name;
}

}  // namespace

Daemon::Daemon(DaemonOptions options, SignalChannel& signals)
    : options_(std::move(options)), signals_(signals), stateLog_(options_.verbose)
{
    // The path is fixed here; run() makes the watch on it, and every reload reads this same path.
    configPath_ = options_.configFile.empty() ? defaultConfigPath() : options_.configFile;
    dbPath_ = options_.dbPath;
}

Daemon::~Daemon()
{
    // stop() resets scheduler_, so this acts only when the daemon is destroyed without run()
    // having stopped it.
    if (scheduler_)
        scheduler_->stop();
}

bool Daemon::startEndpoint()
{
    if (options_.listen.empty())
        return true;
    // The lambda holds the raw book pointer. book_ is made before this call, and endpoint_ is
    // declared after it, so the endpoint is destroyed first.
    auto started = MetricsEndpoint::start(options_.listen, [book = book_.get()] { return book->snapshot(); });
    if (auto* why = std::get_if<std::string>(&started)) {
        gLogger.log(LogLevel::Error, "Cannot serve the metrics at %s: %s", options_.listen.c_str(), why->c_str());
        return false;
    }
    endpoint_ = std::move(std::get<std::unique_ptr<MetricsEndpoint>>(started));
    gLogger.log(LogLevel::Info, "Metrics at http://%s/metrics", endpoint_->address().c_str());
    if (!isLoopbackListenAddress(options_.listen))
        gLogger.log(LogLevel::Warn, "The metrics at %s can be read from the network: they name every watched host "
                                    "and service",
                    endpoint_->address().c_str());
    return true;
}

void Daemon::writeTextfile()
{
    if (options_.textfileDir.empty())
        return;
    const std::string problem = writeMetricsTextfile(options_.textfileDir, book_->snapshot());
    // Only a change of outcome is logged. For example, the same error on every pass is logged
    // once, the first success afterwards logs the recovery, and a success from the start logs
    // nothing.
    if (problem == textfileProblem_)
        return;
    if (problem.empty())
        gLogger.log(LogLevel::Info, "The metrics are written to '%s/%s' again", options_.textfileDir.c_str(),
                    kMetricsTextfileName);
    else
        gLogger.log(LogLevel::Error, "Cannot write the metrics to '%s/%s': %s", options_.textfileDir.c_str(),
                    kMetricsTextfileName, problem.c_str());
    textfileProblem_ = problem;
}

Daemon::Load Daemon::loadConfig(const char* why)
{
    if (!exists(configPath_)) {
        // A missing file never changes the store; at start that means nothing is watched until the
        // file appears.
        if (targets_->targets()->empty())
            gLogger.log(LogLevel::Warn, "No configuration file '%s' yet: nothing is watched until it is written "
                                        "(File > Save Configuration in the window writes one)",
                        configPath_.c_str());
        else
            gLogger.log(LogLevel::Warn, "The configuration file '%s' is gone; the %zu targets stay as they were",
                        configPath_.c_str(), targets_->targets()->size());
        return Load::Missing;
    }
    ConfigFileContents config;
    try {
        // A file that does not parse is Broken: the store is not touched, so the targets loaded
        // before keep being checked.
        config = loadConfigFile(configPath_);
    } catch (const std::exception& e) {
        if (targets_->targets()->empty())
            gLogger.log(LogLevel::Error, "The configuration file '%s' was not loaded: %s", configPath_.c_str(),
                        e.what());
        else
            gLogger.log(LogLevel::Error, "The configuration file '%s' was not loaded (%s): %s. The %zu targets "
                                         "loaded before stay watched",
                        configPath_.c_str(), why, e.what(), targets_->targets()->size());
        return Load::Broken;
    }
    // As the checker does: of targets sharing a host name the first enabled
    // one with services counts, since the store keeps one per host name.
    std::vector<Target> watched;
    std::unordered_set<std::string> hosts;
    std::size_t disabled = 0;
    for (const Target& target : config.targets) {
        if (!target.enabled || target.services.empty()) {
            ++disabled;
            continue;
        }
        // insert returns false for a host name already seen. For example, two enabled entries with
        // services for the same host keep the first, and the second is logged and dropped.
        if (!hosts.insert(target.hostname).second) {
            gLogger.log(LogLevel::Warn, "Configuration: the host '%s' comes more than once; its first entry counts",
                        target.hostname.c_str());
            continue;
        }
        watched.push_back(target);
    }
    // The store, the state log and the book get the same filtered list. book_ is still null during
    // the load at start, and run() covers that by calling setTargets once it makes the book.
    targets_->replaceAll(config.services, watched);
    stateLog_.keepOnly(watched);
    if (book_)
        book_->setTargets(watched);
    gLogger.log(LogLevel::Info, "Configuration '%s' loaded (%s): %zu targets with %zu services watched%s",
                configPath_.c_str(), why, watched.size(), serviceCount(watched),
                disabled > 0 ? (", " + std::to_string(disabled) + " disabled or without services").c_str() : "");
    return Load::Loaded;
}

bool Daemon::openDatabase()
{
    if (dbPath_.empty()) {
        const std::string dir = userpaths::ensureDataDir();
        if (dir.empty()) {
            gLogger.log(LogLevel::Error, "Cannot create the data directory '%s'", userpaths::dataDir().c_str());
            return false;
        }
        // The file lies in the data directory that ensureDataDir has just made.
        dbPath_ = dir + "/tellurivane.db";
    } else if (const std::size_t slash = dbPath_.find_last_of('/'); slash != std::string::npos && slash > 0) {
        // A place of the person's choosing that does not exist yet is made,
        // as the default one is.
        userpaths::makeDirectories(dbPath_.substr(0, slash));
    }
    // After a failure run() reads claim_: when set, the database itself failed (exit 1); when
    // null, no claim was made (exit 2).
    claim_ = databasesharing::claimBesideWindow(dbPath_);
    if (!claim_)
        return false;
    // New files are made private; an older one open to others is narrowed.
    databasefiles::createPrivately(dbPath_);
    databasefiles::makePrivate(dbPath_);
    database_ = std::make_shared<DatabaseManager>();
    if (!database_->open(dbPath_) || !database_->initSchema()) {
        gLogger.log(LogLevel::Error, "Cannot use the database '%s'", dbPath_.c_str());
        // database_ is null after any failure here.
        database_.reset();
        return false;
    }
    if (database_->lockedElsewhere())
        gLogger.log(LogLevel::Warn, "The database is locked by another program: results are kept and saved once "
                                    "it is free");
    return true;
}

void Daemon::takeResults()
{
    // Drains every result queued so far; resultsTaken_ counts them over the whole run.
    const std::vector<ScanResult> results = scheduler_->takeResults();
    resultsTaken_ += results.size();
    stateLog_.take(results);
    book_->record(results);
}

void Daemon::stop(int signal)
{
    gLogger.log(LogLevel::Info, "%s: stopping; checks in flight end within %d ms", ::strsignal(signal),
                options_.timeoutMs);
    scheduler_->stop();
    // The checks that ended while the scheduler stopped leave results, which are taken here so
    // that the state log, the book and the textfile see the final state.
    takeResults();
    writeTextfile();
    const ScanScheduler::SaveCounts counts = scheduler_->saveCounts();
    gLogger.log(counts.notSaved > 0 ? LogLevel::Warn : LogLevel::Info,
                "Stopped: %llu results saved, %llu not saved", static_cast<unsigned long long>(counts.saved),
                static_cast<unsigned long long>(counts.notSaved));
    // The scheduler holds the database and goes first; the endpoint stops serving before the
    // database closes.
    scheduler_.reset();
    endpoint_.reset();
    database_->close();
}

int Daemon::run()
{
    if (!signals_.valid()) {
        gLogger.log(LogLevel::Error, "Cannot wait for signals: %s", std::strerror(errno));
        return 1;
    }
    // The default file's directory is ours to make, so that the file can be
    // written there later and is seen when it is.
    if (options_.configFile.empty())
        userpaths::makeDirectories(userpaths::configDir() + "/tellurivane");
    targets_ = std::make_shared<TargetStore>();
    // Missing is not an error at start, because the watch made below notices when the file is
    // written.
    if (loadConfig("start") == Load::Broken)
        return 2;
    // The watch is made even for a missing file, since it watches the directory and not the file.
    watch_.emplace(configPath_);
    if (!watch_->watching())
        gLogger.log(LogLevel::Warn, "Changes of '%s' are not noticed (%s); send SIGHUP after a change",
                    configPath_.c_str(), watch_->problem().c_str());

    if (!openDatabase()) {
        if (claim_)
            return 1;
        gLogger.log(LogLevel::Error, "%s", databasesharing::inUseByWindowMessage("tellurivaned", dbPath_).c_str());
        return 2;
    }

    // Counters go on from the totals stored by earlier runs.
    book_ = std::make_unique<MetricsBook>(options_.location.empty() ? defaultLocation() : options_.location,
                                          "tellurivaned", programversion::number());
    // The book is seeded before the endpoint starts, so the first scrape already shows the totals
    // of earlier runs.
    book_->seed(database_->loadOutcomeTotals());
    book_->setTargets(*targets_->targets());
    if (!startEndpoint())
        return 1;

    // Built from defaults and never saved: the daemon's settings are its options.
    settings_ = std::make_shared<AppConfig>(wxString());
    // Only the interval and the history days go in; every other setting keeps its AppConfig
    // default.
    settings_->loadFromText("[General]\nScanPeriod=" + std::to_string(options_.intervalSeconds) +
                            "\nHistoryDays=" + std::to_string(options_.historyDays) + "\n");

    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_) {
        gLogger.log(LogLevel::Error, "Cannot make an eventfd: %s", std::strerror(errno));
        return 1;
    }
    waker_ = std::make_unique<SchedulerWaker>(wake_.get());
    scheduler_ = std::make_unique<ScanScheduler>(settings_, targets_, database_, waker_.get());
    scheduler_->setProbeTimeoutMs(options_.timeoutMs);
    scheduler_->start();
    gLogger.log(LogLevel::Info, "Watching with results into '%s' (checks every %d s unless a target sets its own, "
                                "timeout %d ms, history %d days)",
                dbPath_.c_str(), options_.intervalSeconds, options_.timeoutMs, options_.historyDays);

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> reloadAt;
    for (;;) {
        // The inotify descriptor is last so that poll can leave it out when nothing is watched;
        // its revents then stay 0.
        pollfd fds[3] = {{signals_.fd(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {watch_->fd(), POLLIN, 0}};
        int timeout = -1;
        // Without a pending reload, poll waits without a limit. With one, it waits the
        // milliseconds left, rounded up so it does not wake early and never below 0: for example,
        // 150.2 ms left gives 151.
        if (reloadAt)
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(*reloadAt - Clock::now()).count()));
        const int ready = ::poll(fds, watch_->watching() ? 3 : 2, timeout);
        if (ready < 0 && errno != EINTR) {
            gLogger.log(LogLevel::Error, "Waiting failed: %s; stopping", std::strerror(errno));
            stop(SIGTERM);
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter; the count itself is not needed, since
            // takeResults drains every queued result.
            [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
            takeResults();
            if (waker_->takePassFinished())
                writeTextfile();
        }
        // reloadAt is set only when none is pending, so events within the settle time do not push
        // it back: a burst of writes loads once, 200 ms after the first event.
        if (watch_->watching() && (fds[2].revents & POLLIN) && watch_->takeEvents() && !reloadAt)
            reloadAt = Clock::now() + kSettleTime;
        // This is checked on every wakeup, including the poll timeout that the pending reload set.
        if (reloadAt && Clock::now() >= *reloadAt) {
            reloadAt.reset();
            loadConfig("the file changed");
        }
        // SIGHUP loads at once and drops any pending reload from the file. The first other signal
        // taken stops the daemon and returns 0, and signals after it are not read.
        while (const std::optional<int> signal = signals_.take()) {
            if (*signal == SIGHUP) {
                reloadAt.reset();
                loadConfig("SIGHUP");
                continue;
            }
            stop(*signal);
            return 0;
        }
    }
}
