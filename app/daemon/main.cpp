// tellurivaned: watches the targets of a configuration file without a
// window. Options, loop and logging live in tv_daemon; this is the entry.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/daemon/daemon.h"
#include "app/daemon/daemon_options.h"
#include "app/daemon/signal_channel.h"
#include "app/daemon/stderr_log_sink.h"
#include "core/descriptor_limit.h"
#include "core/logger.h"
#include "core/net_startup.h"
#include "core/program_version.h"

int main(int argc, char** argv)
{
    // First of all, before any thread exists: the signals the loop reads.
    SignalChannel signals({SIGHUP, SIGTERM, SIGINT});
    // Every check in flight holds a socket: take every descriptor the hard
    // limit allows, before anything else opens one.
    const DescriptorLimit descriptors = raiseDescriptorLimit();
    const DaemonOptions options = parseDaemonOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::cerr << "tellurivaned: " << options.error << "\n"
                  << "Try 'tellurivaned --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << daemonUsage();
        return 0;
    }
    if (options.version) {
        std::cout << programversion::versionLine("tellurivaned");
        return 0;
    }
    auto sink = std::make_shared<StderrLogSink>(STDERR_FILENO, StderrLogSink::formFor(STDERR_FILENO),
                                                options.verbose ? LogLevel::Debug : LogLevel::Info);
    if (!options.verbose)
        sink->hideMessagesStartingWith({"Scan scheduler: scan pass"});
    gLogger.addSink(sink);
    gLogger.log(LogLevel::Info, "tellurivaned %s starting", programversion::number());
    logDescriptorLimit(descriptors);
    startNetworking();
    Daemon daemon(options, signals);
    const int status = daemon.run();
    stopNetworking();
    return status;
}
