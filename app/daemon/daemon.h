#pragma once
// tellurivaned's life: reads the configuration, claims and opens the
// database, runs the scan scheduler over the configured targets, and waits
// on one loop for signals, changes of the configuration file and the
// scheduler's results. SIGHUP or a change of the file loads it again (a file
// that does not load leaves the targets as they were); SIGTERM or SIGINT
// stops the scheduler, which lets the checks in flight end within their
// timeout and saves every result before the daemon ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/daemon/config_watch.h"
#include "app/daemon/daemon_options.h"
#include "app/daemon/state_log.h"
#include "core/unique_fd.h"

class AppConfig;
class DatabaseManager;
class FileLock;
class MetricsBook;
class MetricsEndpoint;
class ScanScheduler;
class SignalChannel;
class TargetStore;
class SchedulerWaker;

class Daemon {
public:
    /// The signals are read from the channel, which must exist before any
    /// thread does (see SignalChannel).
    Daemon(DaemonOptions options, SignalChannel& signals);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    /// Runs until SIGTERM or SIGINT; the exit status (see daemonUsage()).
    int run();

    /// How long a change of the file waits for more: an editor or a tool
    /// writing it in several steps leads to one load.
    static constexpr std::chrono::milliseconds kSettleTime{200};

private:
    enum class Load { Loaded, Missing, Broken };

    /// Loads the configuration file into the targets. why: what asked for it.
    Load loadConfig(const char* why);
    bool openDatabase();
    /// The metrics endpoint, when one is asked for; false when it cannot listen.
    bool startEndpoint();
    void takeResults();
    /// Writes the textfile, when one is asked for; a failure is logged once
    /// until it changes or passes.
    void writeTextfile();
    void stop(int signal);

    DaemonOptions options_;
    SignalChannel& signals_;
    std::string configPath_;
    std::string dbPath_;

    std::unique_ptr<FileLock> claim_;
    std::shared_ptr<DatabaseManager> database_;
    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<TargetStore> targets_;
    UniqueFd wake_;  ///< eventfd the scheduler's events write to
    std::unique_ptr<SchedulerWaker> waker_;
    std::unique_ptr<ScanScheduler> scheduler_;
    std::optional<ConfigWatch> watch_;
    std::unique_ptr<MetricsBook> book_;
    std::unique_ptr<MetricsEndpoint> endpoint_;
    std::string textfileProblem_;
    StateLog stateLog_;
    std::uint64_t resultsTaken_ = 0;
};
