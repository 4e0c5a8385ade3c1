#pragma once
// The command line of tellurivane-check:
//   tellurivane-check [OPTIONS] HOST SERVICE... [HOST SERVICE...]...
//   tellurivane-check [OPTIONS] --config FILE.json [--db PATH] [--stats]
//   tellurivane-check [OPTIONS] --hosts FILE [--service NAME[,NAME...]]
//   tellurivane-check --report --db PATH --from DATE --to DATE [--format csv|html|json]
//   tellurivane-check [--json] --trace HOST
// Options are table-driven (see check_options.cpp): a new option is one
// more row there and, if it carries a value, one more field here.
#include <stdexcept>
#include <string>
#include <vector>

#include "app/check/service_argument.h"
#include "model/content_check.h"

struct CheckRequest {
    std::string host;
    ServiceArgument service;
    std::int32_t expectedStatus = 200;  ///< HTTP and HTTPS: the code that counts as available
    ContentCheck content{};             ///< HTTP and HTTPS: what the body must (not) hold
};

struct CheckOptions {
    int timeoutMs = 5000;
    bool json = false;
    bool openMetrics = false;  ///< --format openmetrics: one exposition after the pass instead of lines
    bool help = false;
    bool version = false;
    std::vector<CheckRequest> checks;  ///< in command-line order
    std::string configFile;            ///< non-empty: check the targets of this configuration file
    std::string dbPath;                ///< with configFile: record the results in this database
    bool stats = false;                ///< with configFile: print the pass's figures to stderr afterwards
    std::string hostsFile;             ///< non-empty: check every host listed in this file
    /// With hostsFile: the catalogue services to check on each host (default the ICMP ping).
    std::vector<CheckRequest> hostServices;
    /// --expect-text / --reject-text with --match-case: for every HTTP and HTTPS check.
    ContentCheck content;
    /// --report --db PATH --from DATE --to DATE: a report from a database instead of checks.
    bool report = false;
    std::string reportFrom;    ///< --from as given
    std::string reportTo;      ///< --to as given
    std::string reportGroup;   ///< --group: only the hosts of this group
    bool reportGroupSet = false;
    std::string reportOutput;  ///< --output: written atomically to this file instead of stdout
    std::string format;        ///< --format as given; checked against the mode after parsing
    /// Non-empty: trace the path to this host instead of checking services.
    std::string traceHost;
};

/// Bad usage; the message is for stderr as it stands.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the arguments (without the program name). Throws UsageError.
CheckOptions parseCheckOptions(const std::vector<std::string>& args);

/// The --help text.
std::string checkUsage();
