/*
 * Parses the tellurivane-check arguments in two stages. First comes a scan that matches each
 * --name or --name=value against a static option table, whose rows both apply the value and supply
 * the --help lines, and collects everything else as positional arguments. Then a series of mode
 * checks accepts a report, trace, hosts-file, configuration-file or plain HOST SERVICE run and
 * rejects options that do not belong to the chosen mode. Every problem is thrown as a UsageError
 * whose message is ready for stderr. The text from --expect-text or --reject-text is copied into
 * each HTTP or HTTPS check only at the end, once the service list is final.
 */
#include "app/check/check_options.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "app/check/text_concat.h"
#include "model/service_catalogue.h"

namespace {

// One hour in milliseconds, the largest --timeout accepted.
constexpr int kMaxTimeoutMs = 3600 * 1000;

// One command-line option; this one table drives both parsing and the --help text, so a row's
// name, value name, help and apply must agree.
struct OptionRow {
    std::string_view name;        ///< "--timeout"
    std::string_view valueName;   ///< empty: a flag without value
    std::string_view help;
    std::function<void(CheckOptions&, const std::string& value)> apply;
};

int timeoutValue(const std::string& value)
{
    // At most seven digits keeps stoi far from int overflow and rejects signs, blanks and empty
    // text; for example '5000' gives 5000, while '12345678', '-5' or '5s' become -1 and '0' stays
    // 0, all failing the range test.
    const bool digits = !value.empty() && value.size() <= 7 &&
                        std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); });
    const int ms = digits ? std::stoi(value) : -1;
    if (ms < 1 || ms > kMaxTimeoutMs)
        throw UsageError("--timeout: '" + value + "' is not a number of milliseconds from 1 to " +
                         std::to_string(kMaxTimeoutMs));
    return ms;
}

// Returns the value itself so a row can check and store it in one expression.
const std::string& nonEmpty(const char* option, const std::string& value)
{
    if (value.empty())
        throw UsageError(std::string(option) + " needs a non-empty value");
    return value;
}

// Lowers byte by byte through unsigned char, so bytes above 127 never reach tolower as negative
// values.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A built-in catalogue entry by its name, without regard to case; "Ping"
// stands for the ICMP entry.
CheckRequest catalogueService(const std::string& name)
{
    // Both sides are lowered, so 'ssh', 'SSH' and 'Ssh' match the same entry; the first matching
    // entry in catalogue order wins.
    const std::string wanted = lowered(name);
    for (const Service& service : defaultServiceCatalogue()) {
        const std::string have = lowered(service.name);
        // The request has an empty host, the catalogue's own spelling as its service text and the
        // entry's expected HTTP status.
        if (have == wanted || (service.protocol == Protocol::ICMP && wanted == "ping"))
            return CheckRequest{{}, ServiceArgument{service.name, service.protocol, service.port},
                                service.httpExpectedStatus};
    }
    // Nothing matched, so the error lists every catalogue name, comma-separated, to show the valid
    // choices.
    std::string known;
    for (const Service& service : defaultServiceCatalogue())
        known += (known.empty() ? "" : ", ") + service.name;
    throw UsageError("--service: '" + name + "' is not in the catalogue (" + known + ")");
}

std::vector<CheckRequest> catalogueServices(const std::string& list)
{
    std::vector<CheckRequest> services;
    std::size_t start = 0;
    // The <= runs the loop once more after the last comma, so 'Ping,' yields an empty final name
    // and is rejected; the loop ends when start passes the end at size + 1.
    while (start <= list.size()) {
        // A missing comma counts as the end of the list, so the last name runs to the end.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string name = list.substr(start, comma - start);
        // Only spaces are trimmed, at both ends: ' SSH , DNS' gives 'SSH' and 'DNS'; an all-space
        // name has no non-space, and erase(0, npos) empties it.
        name.erase(0, name.find_first_not_of(' '));
        // On an empty name find_last_not_of gives npos, and npos + 1 wraps to 0, so this erase is
        // harmless.
        name.erase(name.find_last_not_of(' ') + 1);
        if (name.empty())
            throw UsageError("--service: empty service name in '" + list + "'");
        services.push_back(catalogueService(name));
        start = comma + 1;
    }
    return services;
}

void setContentText(CheckOptions& options, const char* option, const std::string& text, bool mustContain)
{
    // Refused when a content check is already active, so a second --expect-text or --reject-text
    // never replaces the first.
    if (options.content.active())
        throw UsageError(std::string(option) + ": only one --expect-text or --reject-text may be given");
    // A text longer than the searched part of the body could never be found there.
    if (text.size() > ContentCheck::kSearchedBytes)
        throw UsageError(std::string(option) + ": the text is longer than the 64 KiB searched");
    options.content.text = nonEmpty(option, text);
    options.content.mustContain = mustContain;
}

bool isHttp(const CheckRequest& check)
{
    return check.service.protocol == Protocol::HTTP || check.service.protocol == Protocol::HTTPS;
}

// The content check goes with every HTTP and HTTPS check; one without any
// such check to go with is a mistake worth saying.
void applyContentCheck(CheckOptions& options)
{
    // Without a text, --match-case alone is an error; with neither option there is nothing to do.
    if (!options.content.active()) {
        if (options.content.caseSensitive)
            throw UsageError("--match-case needs --expect-text or --reject-text");
        return;
    }
    // Refused with --config, whose targets take their content checks from the file.
    if (!options.configFile.empty())
        throw UsageError("--expect-text and --reject-text do not go with --config (set them in the file)");
    bool any = false;
    // Both the HOST SERVICE checks and the --hosts services get the content check; checks of other
    // protocols are left untouched.
    for (std::vector<CheckRequest>* list : {&options.checks, &options.hostServices})
        for (CheckRequest& check : *list)
            if (isHttp(check)) {
                check.content = options.content;
                any = true;
            }
    // For example --expect-text with only icmp or tcp/22 services fails here.
    if (!any)
        throw UsageError("--expect-text and --reject-text need an http/PORT or https/PORT service");
}

// Built on the first call and kept until the program ends, so findOption can hand out pointers
// into it.
const std::vector<OptionRow>& optionTable()
{
    static const std::vector<OptionRow> rows = {
        {"--timeout", "MS", "time allowed for each check, in milliseconds (default 5000)",
         [](CheckOptions& o, const std::string& v) { o.timeoutMs = timeoutValue(v); }},
        {"--json", "", "print one JSON object per check instead of text lines",
         [](CheckOptions& o, const std::string&) { o.json = true; }},
        {"--config", "FILE", "check every enabled target of a configuration file (export format) once",
         [](CheckOptions& o, const std::string& v) { o.configFile = nonEmpty("--config", v); }},
        {"--db", "PATH", "with --config: record the results in this database file (never one a running window uses);\n"
                         "                  with --report: the database to report from",
         [](CheckOptions& o, const std::string& v) { o.dbPath = nonEmpty("--db", v); }},
        {"--stats", "",
         "with --config: afterwards, print on stderr the pass's time, probes per second,\n"
         "                  CPU per probe, peak memory and (with --db) saves per second",
         [](CheckOptions& o, const std::string&) { o.stats = true; }},
        {"--hosts", "FILE", "check every host listed in FILE (one a line, or separated by commas or blanks; # comments)",
         [](CheckOptions& o, const std::string& v) { o.hostsFile = nonEmpty("--hosts", v); }},
        {"--service", "NAMES", "with --hosts: catalogue services to check, comma-separated (default Ping)",
         [](CheckOptions& o, const std::string& v) { o.hostServices = catalogueServices(nonEmpty("--service", v)); }},
        {"--expect-text", "TEXT",
         "HTTP and HTTPS checks: the first 64 KiB of the body must contain TEXT\n"
         "                  (else: error \"text not found\"); ASCII case does not count",
         [](CheckOptions& o, const std::string& v) { setContentText(o, "--expect-text", v, true); }},
        {"--reject-text", "TEXT",
         "HTTP and HTTPS checks: the body must not contain TEXT (else: error \"unwanted text found\")",
         [](CheckOptions& o, const std::string& v) { setContentText(o, "--reject-text", v, false); }},
        {"--match-case", "", "with --expect-text or --reject-text: upper and lower case count",
         [](CheckOptions& o, const std::string&) { o.content.caseSensitive = true; }},
        {"--report", "", "with --db, --from and --to: print a report of the database's figures\n"
                         "                  per host and service (uptime, outages, latencies) instead of checking",
         [](CheckOptions& o, const std::string&) { o.report = true; }},
        {"--from", "DATE", "with --report: the first moment, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS],\n"
                           "                  local time, or UTC with a trailing Z",
         [](CheckOptions& o, const std::string& v) { o.reportFrom = nonEmpty("--from", v); }},
        {"--to", "DATE", "with --report: the end, not included (--to 2026-12-02 ends with 1 December)",
         [](CheckOptions& o, const std::string& v) { o.reportTo = nonEmpty("--to", v); }},
        {"--group", "NAME", "with --report: only the hosts of this group (\"\" for those without one)",
         [](CheckOptions& o, const std::string& v) {
             // An empty --group is a real choice (hosts without a group), so a separate flag
             // records that the option was given at all.
             o.reportGroup = v;
             o.reportGroupSet = true;
         }},
        {"--format", "FORMAT",
         "text (default), json (as --json), or openmetrics: after the pass, its results\n"
         "                  as a metrics endpoint serves them (OpenMetrics 1.0);\n"
         "                  with --report: csv (default), html or json",
         [](CheckOptions& o, const std::string& v) {
             o.format = nonEmpty("--format", v);
             // --format json also sets json, so it acts as --json; a later --format of another
             // kind clears json again, even after --json.
             o.json = v == "json";
         }},
        {"--output", "FILE", "with --report: write to FILE (replaced in one step) instead of standard output",
         [](CheckOptions& o, const std::string& v) { o.reportOutput = nonEmpty("--output", v); }},
        {"--trace", "HOST", "trace the path to HOST hop by hop (up to 30 hops, 3 probes each) and print it",
         [](CheckOptions& o, const std::string& v) { o.traceHost = nonEmpty("--trace", v); }},
        {"--help", "", "show this help and exit", [](CheckOptions& o, const std::string&) { o.help = true; }},
        {"--version", "", "show the version and exit",
         [](CheckOptions& o, const std::string&) { o.version = true; }},
    };
    return rows;
}

// Linear search by exact name, so an abbreviated option never matches.
const OptionRow* findOption(std::string_view name)
{
    for (const auto& row : optionTable())
        if (row.name == name)
            return &row;
    return nullptr;
}

// Positional arguments: a host, then its services; the next argument that
// is not a service text starts the next host.
void addChecks(CheckOptions& options, const std::vector<std::string>& positional)
{
    // Tracks the host now taking services and whether it has any yet; each host needs at least one
    // service before the next host or the end.
    std::optional<std::string> host;
    bool hostHasService = false;
    for (const auto& arg : positional) {
        // Before any host, even a service-like argument is taken as the host name, so 'icmp icmp'
        // checks host 'icmp' with icmp.
        if (host && looksLikeService(arg)) {
            std::string why;
            auto service = parseServiceArgument(arg, &why);
            // A text that looks like a service but does not parse stops everything with the reason
            // parseServiceArgument gave.
            if (!service)
                throw UsageError(why);
            options.checks.push_back(CheckRequest{*host, std::move(*service)});
            hostHasService = true;
            continue;
        }
        // Two host-like arguments in a row: the first had no service.
        if (host && !hostHasService)
            throw UsageError("no service given for host '" + *host + "' ('" + arg + "' is not a service)");
        if (arg.empty())
            throw UsageError("empty host name");
        host = arg;
        hostHasService = false;
    }
    // The last host needs a service too.
    if (host && !hostHasService)
        throw UsageError("no service given for host '" + *host + "'");
}

}  // namespace

CheckOptions parseCheckOptions(const std::vector<std::string>& args)
{
    CheckOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with '--', and everything after a bare '--', is positional; a lone
        // '-' is positional as well, while '-x' is an unknown option.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
                throw UsageError("unknown option '" + arg + "'");
            positional.push_back(arg);
            continue;
        }
        // A bare '--' ends option parsing, so later arguments such as a host named '--json' stay
        // positional.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The name is everything before the first '=', so '--timeout=250' gives '--timeout' and
        // '250'; without '=', eq is npos and the name is the whole argument.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const OptionRow* row = findOption(name);
        if (!row)
            throw UsageError("unknown option '" + name + "'");
        std::string value;
        if (row->valueName.empty()) {
            if (eq != std::string::npos)
                throw UsageError(name + " takes no value");
        } else if (eq != std::string::npos) {
            // The value after '=' may be empty, as in '--group=', which is how an empty group is
            // given.
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // Otherwise the next argument is taken as the value whatever it looks like, so
            // '--expect-text --json' searches for the text '--json'.
            value = args[++i];
        } else {
            throw UsageError(name + " needs a value (" + std::string(row->valueName) + ")");
        }
        // Options apply in command-line order, so a repeated option's later value wins unless its
        // row refuses a second one.
        row->apply(options, value);
    }
    // --help and --version skip every mode rule below, so they work beside any other arguments
    // that parsed.
    if (options.help || options.version)
        return options;
    // Report mode checks its own needs and returns before the checking rules; its --format
    // defaults to csv, not text.
    if (options.report) {
        if (options.dbPath.empty() || options.reportFrom.empty() || options.reportTo.empty())
            throw UsageError("--report needs --db, --from and --to");
        if (!options.configFile.empty() || !options.hostsFile.empty() || !positional.empty() || options.stats)
            throw UsageError("--report takes no checks (--config, --hosts, --stats or HOST SERVICE)");
        if (options.format.empty())
            options.format = "csv";
        if (options.format != "csv" && options.format != "html" && options.format != "json")
            throw UsageError("--format with --report is csv, html or json, not '" + options.format + "'");
        return options;
    }
    // From here on the run checks or traces, so report-only options are errors.
    if (!options.reportFrom.empty() || !options.reportTo.empty() || options.reportGroupSet ||
        !options.reportOutput.empty())
        throw UsageError("--from, --to, --group and --output need --report");
    // An empty format means text lines.
    if (!options.format.empty() && options.format != "text" && options.format != "json" &&
        options.format != "openmetrics")
        throw UsageError("--format is text, json or openmetrics, not '" + options.format + "'");
    // Set only here, after the report branch has returned, so openMetrics is never true with
    // --report.
    options.openMetrics = options.format == "openmetrics";
    // Trace mode returns before the --db, --stats and --service rules below, so those are not
    // checked for it.
    if (!options.traceHost.empty()) {
        if (!options.configFile.empty() || !options.hostsFile.empty() || !positional.empty())
            throw UsageError("--trace takes one host and no services, --config or --hosts");
        return options;
    }
    // --db and --stats only go with a --config pass.
    if (!options.dbPath.empty() && options.configFile.empty())
        throw UsageError("--db needs --config");
    if (options.stats && options.configFile.empty())
        throw UsageError("--stats needs --config");
    if (!options.hostServices.empty() && options.hostsFile.empty())
        throw UsageError("--service needs --hosts");
    if (!options.hostsFile.empty()) {
        if (!options.configFile.empty())
            throw UsageError("--hosts and --config exclude each other");
        if (!positional.empty())
            throw UsageError("--hosts takes no HOST SERVICE arguments ('" + positional.front() + "')");
        // The default is resolved through the catalogue like '--service Ping', so the checks carry
        // the catalogue's spelling.
        if (options.hostServices.empty())
            options.hostServices = catalogueServices("Ping");
        // Runs after the default services are in place, so with only the default Ping an
        // --expect-text fails for lack of an HTTP service.
        applyContentCheck(options);
        return options;
    }
    if (!options.configFile.empty()) {
        if (!positional.empty())
            throw UsageError("--config takes no HOST SERVICE arguments ('" + positional.front() + "')");
        applyContentCheck(options);
        return options;
    }
    // Plain mode: positional arguments become checks in command-line order.
    addChecks(options, positional);
    // For example a command with no arguments at all ends here.
    if (options.checks.empty())
        throw UsageError("nothing to check: give a host and at least one service");
    applyContentCheck(options);
    return options;
}

std::string checkUsage()
{
    // The fixed text is joined with the catalogue names, then one line per table row is added, so
    // a new option appears in --help without edits here.
    std::string text = concat({
        "Usage: tellurivane-check [OPTIONS] HOST SERVICE... [HOST SERVICE...]...\n"
        "       tellurivane-check [OPTIONS] --config FILE.json [--db PATH] [--stats]\n"
        "       tellurivane-check [OPTIONS] --hosts FILE [--service NAME[,NAME...]]\n"
        "       tellurivane-check --report --db PATH --from DATE --to DATE [--format csv|html|json]\n"
        "       tellurivane-check [--json] --trace HOST\n"
        "Checks services of hosts once and prints one line per check:\n"
        "host, service, outcome (available, timeout, refused, error), latency in ms, details,\n"
        "and for a failed check its reason (name not resolved, certificate not trusted, ...).\n"
        "\n"
        "SERVICE is icmp, tcp/PORT, udp/PORT, http/PORT or https/PORT, or one of\n  ",
        knownServiceNames(),
        ".\n"
        "A host whose name is also a service name can be written with a trailing dot.\n"
        "Hosts are checked in parallel, the services of one host one after another.\n"
        "With --config, the services of every enabled target of the file are checked\n"
        "through the scan scheduler, as the window would; SERVICE is then the service's name.\n"
        "With --hosts, every host of the file is checked with each --service, a name from\n"
        "the built-in catalogue (for example Ping, SSH, HTTPS, DNS); entries of the file that\n"
        "are no host are reported on stderr with their line and count as not available.\n"
        "\n"
        "Options:\n"});
    for (const auto& row : optionTable()) {
        std::string left = concat({"  ", row.name});
        if (!row.valueName.empty())
            left += concat({" ", row.valueName});
        // Pads the name column to 18 characters with at least two spaces after it: '  --timeout
        // MS' (14) becomes 18, while '  --expect-text TEXT' (20) gets two spaces, reaching 22.
        left.resize(std::max<std::size_t>(left.size() + 2, 18), ' ');
        text += concat({left, row.help, "\n"});
    }
    text +=
        "\n"
        "Exit status: 0 when every check was available, 1 when any was not, 2 for bad usage\n"
        "or a configuration file or database that cannot be used. With --trace: 0 when the\n"
        "host answered, 1 when the path ends before it.\n";
    return text;
}
