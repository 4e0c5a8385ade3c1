/*
 * Parses tellurivaned's arguments against one static table of rows, each with a name, an optional
 * value name, a help text and a setter. The option list in --help is built from the same table.
 * parseInto walks the arguments, accepts --name=value or --name value, and throws UsageError for
 * anything the table does not allow. parseDaemonOptions turns that throw into options.error.
 * Values are checked as they are applied, so options given before a bad argument are already set.
 */
#include "app/daemon/daemon_options.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/app_config.h"
#include "core/user_paths.h"

namespace {

// It has its own type so that parseDaemonOptions catches only usage messages.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionRow {
    std::string_view name;       ///< "--timeout"
    std::string_view valueName;  ///< empty: a flag without value
    std::string help;
    std::function<void(DaemonOptions&, const std::string& value)> apply;
};

std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (auto part : parts)
        out.append(part);
    return out;
}

int numberIn(const char* option, const std::string& value, int low, int high, const char* unit)
{
    // At most nine digits always fit, so stol cannot overflow. A sign, a space or an empty value
    // gives -1, which fails any low bound of 0 or more. For example, "0900" is 900 and "-5" fails.
    const bool digits = !value.empty() && value.size() <= 9 &&
                        std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); });
    const long number = digits ? std::stol(value) : -1;
    if (number < low || number > high)
        throw UsageError(joined({option, ": '", value, "' is not a number of ", unit, " from ", std::to_string(low),
                                 " to ", std::to_string(high)}));
    return static_cast<int>(number);
}

const std::string& nonEmpty(const char* option, const std::string& value)
{
    if (value.empty())
        throw UsageError(std::string(option) + " needs a non-empty value");
    return value;
}

// ADDR:PORT with a numeric port, ADDR an IPv4 address, a name, or an IPv6
// address in brackets; "off" switches the endpoint off. The address itself
// is checked when the endpoint binds it.
std::string listenValue(const std::string& value)
{
    if (value == "off")
        return {};
    // The last colon splits off the port. An unbracketed value may have only that one colon, and a
    // bracketed value must close its bracket right before it. For example, "[::1]:9788" passes,
    // while "::1:9788" and "[::1]9788" fail.
    const std::size_t colon = value.rfind(':');
    const bool bracketed = !value.empty() && value.front() == '[';
    const bool shapeOk = colon != std::string::npos && colon > 0 &&
                         (!bracketed || (colon >= 3 && value[colon - 1] == ']')) &&
                         (bracketed || value.find(':') == colon);
    if (!shapeOk)
        throw UsageError("--listen: '" + value + "' is not ADDR:PORT (IPv6 as [ADDR]:PORT), or off");
    // Only the port's range is checked here; the value is returned as written, and port 0 passes.
    numberIn("--listen", value.substr(colon + 1), 0, 65535, "port");
    return value;
}

const std::vector<OptionRow>& optionTable()
{
    // The table is built once, on first use; its order is the order of the --help text.
    static const std::vector<OptionRow> rows = {
        {"--config", "FILE",
         "the targets to watch: a configuration file in the export format (default "
         "$XDG_CONFIG_HOME/tellurivane/tellurivaned.json); read again on SIGHUP "
         "and whenever it changes",
         [](DaemonOptions& o, const std::string& v) { o.configFile = nonEmpty("--config", v); }},
        {"--db", "PATH",
         "record the results in this database file (default the window's, "
         "$XDG_DATA_HOME/tellurivane/tellurivane.db; never one a running window uses)",
         [](DaemonOptions& o, const std::string& v) { o.dbPath = nonEmpty("--db", v); }},
        {"--location", "NAME", "label of every exported series, to tell watchers apart (default the host name)",
         [](DaemonOptions& o, const std::string& v) { o.location = nonEmpty("--location", v); }},
        {"--listen", "ADDR:PORT",
         joined({"serve the metrics at http://ADDR:PORT/metrics (default ", DaemonOptions::kDefaultListen,
                 "); port 0 takes any free port (the log says which); off: no endpoint"}),
         [](DaemonOptions& o, const std::string& v) { o.listen = listenValue(v); }},
        {"--textfile", "DIR", "also write the metrics to DIR/tellurivane.prom after every pass",
         [](DaemonOptions& o, const std::string& v) { o.textfileDir = nonEmpty("--textfile", v); }},
        {"--interval", "SECONDS",
         joined({"time between two checks of a target without a period of its own (",
                 std::to_string(AppConfig::kMinScanPeriod), " to ", std::to_string(AppConfig::kMaxScanPeriod),
                 ", default 60)"}),
         [](DaemonOptions& o, const std::string& v) {
             o.intervalSeconds =
                 numberIn("--interval", v, AppConfig::kMinScanPeriod, AppConfig::kMaxScanPeriod, "seconds");
         }},
        {"--timeout", "MS", "time allowed for each check, in milliseconds (default 5000)",
         [](DaemonOptions& o, const std::string& v) {
             // 3600 * 1000 milliseconds is one hour.
             o.timeoutMs = numberIn("--timeout", v, 1, 3600 * 1000, "milliseconds");
         }},
        {"--history-days", "DAYS",
         joined({"days of detailed results kept in the database (0 keeps all; default ",
                 std::to_string(AppConfig::kDefaultHistoryDays), ")"}),
         [](DaemonOptions& o, const std::string& v) {
             o.historyDays = numberIn("--history-days", v, 0, AppConfig::kMaxHistoryDays, "days");
         }},
        {"--verbose", "", "also log the first result of every service (not only failures and recoveries), every pass, and debugging lines",
         [](DaemonOptions& o, const std::string&) { o.verbose = true; }},
        {"--help", "", "show this help and exit", [](DaemonOptions& o, const std::string&) { o.help = true; }},
        {"--version", "", "show the version and exit",
         [](DaemonOptions& o, const std::string&) { o.version = true; }},
    };
    return rows;
}

const OptionRow* findOption(std::string_view name)
{
    for (const auto& row : optionTable())
        if (row.name == name)
            return &row;
    return nullptr;
}

void parseInto(DaemonOptions& options, const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h") {
            options.help = true;
            continue;
        }
        // This rejects anything not of the form --x. For example, "-v" is an unknown option, while
        // "x" and a lone "-" are unexpected arguments.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            throw UsageError(arg.size() > 1 && arg[0] == '-' ? "unknown option '" + arg + "'"
                                                             : "unexpected argument '" + arg + "'");
        const std::size_t eq = arg.find('=');
        // The name ends at the first '=', so "--db=a=b" sets the database to "a=b".
        const std::string name = arg.substr(0, eq);
        const OptionRow* row = findOption(name);
        if (row == nullptr)
            throw UsageError("unknown option '" + name + "'");
        std::string value;
        if (row->valueName.empty()) {
            if (eq != std::string::npos)
                throw UsageError(name + " takes no value");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken even when it starts with "--": "--db --help" sets the
            // database to "--help".
            value = args[++i];
        } else {
            throw UsageError(name + " needs a value (" + std::string(row->valueName) + ")");
        }
        // A repeated option applies again, so its last value wins.
        row->apply(options, value);
    }
}

}  // namespace

DaemonOptions parseDaemonOptions(const std::vector<std::string>& args)
{
    DaemonOptions options;
    try {
        parseInto(options, args);
    } catch (const UsageError& e) {
        // Options applied before the bad argument keep their values.
        options.error = e.what();
    }
    return options;
}

std::string daemonUsage()
{
    std::string text =
        "Usage: tellurivaned [OPTIONS]\n"
        "Watches the targets of a configuration file without a window: checks them as the\n"
        "window would, records every result in a database, keeps its history within the\n"
        "days given, and serves the latest state as metrics for Prometheus. Runs until\n"
        "SIGTERM or SIGINT; SIGHUP reads the configuration file again. Logs to stderr.\n"
        "\n"
        "Options:\n";
    // Help texts wrapped at word ends to fit 80 columns beside the option names.
    constexpr std::size_t kIndent = 23;
    constexpr std::size_t kWidth = 79;
    for (const auto& row : optionTable()) {
        std::string line = joined({"  ", row.name});
        if (!row.valueName.empty())
            line += joined({" ", row.valueName});
        // The name column is padded to column 23, or to two spaces past a longer name; the help
        // text starts right after it.
        line.resize(std::max(line.size() + 2, kIndent), ' ');
        const std::size_t nameEnd = line.size();
        std::size_t start = 0;
        while (start < row.help.size()) {
            std::size_t end = row.help.find(' ', start);
            end = end == std::string::npos ? row.help.size() : end;
            // A new continuation line is exactly kIndent long and holds no words yet, so its first
            // word gets no leading space and is placed even when it is too long.
            const bool lineHasWords = line.size() > nameEnd || line.size() > kIndent;
            // A word that would pass column 79 starts a new indented line: at line length 75, a
            // five-letter word would reach 81 and wraps.
            if (lineHasWords && line.size() + 1 + (end - start) > kWidth) {
                text += line + "\n";
                line = std::string(kIndent, ' ');
            } else if (lineHasWords) {
                line += ' ';
            }
            line += row.help.substr(start, end - start);
            // This steps over the space; the last word ends at the end of the text, which ends the
            // loop.
            start = end + 1;
        }
        text += line + "\n";
    }
    text +=
        "\n"
        "Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot go on (no database, the\n"
        "endpoint cannot listen), 2 for bad usage, a broken configuration file at start\n"
        "or a database a running window uses. See tellurivaned(1).\n";
    return text;
}

std::string defaultConfigPath()
{
    return userpaths::configDir() + "/tellurivane/tellurivaned.json";
}

std::string defaultDatabasePath()
{
    return userpaths::dataDir() + "/tellurivane.db";
}
