// tellurivane-check: checks services of hosts once, for a quick answer or a
// script. Parsing, running and printing live in tv_check; this is the entry.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/check/check_command.h"
#include "app/check/check_options.h"
#include "app/check/config_check.h"
#include "app/check/host_file_check.h"
#include "app/check/report_check.h"
#include "app/check/trace_check.h"
#include "core/descriptor_limit.h"
#include "core/logger.h"
#include "core/program_version.h"
#include "engine/sensor.h"

namespace {

// With --config, database failures are worth seeing; the scheduler's
// lifecycle lines are not.
class WarningsToStderr : public ILoggerSink {
public:
    void write(LogLevel level, const std::string& line) override
    {
        if (level >= LogLevel::Warn)
            std::cerr << line << '\n';
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Every check in flight holds a socket: take every descriptor the hard
    // limit allows, before anything else opens one.
    const DescriptorLimit descriptors = raiseDescriptorLimit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    CheckOptions options;
    try {
        options = parseCheckOptions(args);
    } catch (const UsageError& e) {
        std::cerr << "tellurivane-check: " << e.what() << "\n"
                  << "Try 'tellurivane-check --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << checkUsage();
        return 0;
    }
    if (options.version) {
        std::cout << programversion::versionLine("tellurivane-check");
        return 0;
    }
    if (options.report) {
        gLogger.addSink(std::make_shared<WarningsToStderr>());
        return runReportCheck(options, std::cout, std::cerr, static_cast<std::int64_t>(std::time(nullptr)));
    }
    if (!options.traceHost.empty())
        return runTraceCheck(options, std::cout, std::cerr);
    if (!options.configFile.empty()) {
        gLogger.addSink(std::make_shared<WarningsToStderr>());
        logDescriptorLimit(descriptors);
        return runConfigCheck(options, std::cout, std::cerr);
    }
    int refused = -1;
    if (!options.hostsFile.empty()) {
        refused = addHostFileChecks(options, std::cerr);
        if (refused == 2)
            return 2;
    }
    auto sensor = createSensor();
    const int status = options.checks.empty() ? 0 : runCheckCommand(options, *sensor, std::cout);
    // Refused entries make the sweep count as not all available.
    return refused == 1 ? std::max(status, 1) : status;
}
