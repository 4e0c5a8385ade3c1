#pragma once
// The command line of tellurivaned, the watcher without a window:
//   tellurivaned [--config FILE] [--db PATH] [--location NAME]
//                [--listen ADDR:PORT | --listen off] [--textfile DIR]
//                [--interval SECONDS] [--timeout MS] [--history-days DAYS]
//   tellurivaned --help | --version
// Options are table-driven (see daemon_options.cpp), as the checker's are.
#include <string>
#include <vector>

struct DaemonOptions {
    static constexpr const char* kDefaultListen = "127.0.0.1:9788";

    /// The configuration file (export format); empty: defaultConfigPath().
    std::string configFile;
    /// The database; empty: defaultDatabasePath().
    std::string dbPath;
    /// Goes into every exported series; empty: the machine's host name.
    std::string location;
    /// Where the metrics endpoint listens; empty: no endpoint.
    std::string listen = kDefaultListen;
    /// Non-empty: the series are also written to DIR/tellurivane.prom after every pass.
    std::string textfileDir;
    int timeoutMs = 5000;
    /// Seconds between two checks of a target that sets no period of its own.
    int intervalSeconds = 60;
    /// Days of detailed history kept (0: all).
    int historyDays = 30;
    bool verbose = false;
    bool help = false;
    bool version = false;
    /// Non-empty: bad usage, with this message for stderr.
    std::string error;
};

/// Reads the arguments (without the program name); never throws.
DaemonOptions parseDaemonOptions(const std::vector<std::string>& args);

/// The --help text.
std::string daemonUsage();

/// $XDG_CONFIG_HOME/tellurivane/tellurivaned.json (else under ~/.config).
std::string defaultConfigPath();

/// tellurivane.db in the program's data directory, as the window uses it.
std::string defaultDatabasePath();
