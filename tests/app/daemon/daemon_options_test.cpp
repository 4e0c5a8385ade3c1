/*
 * Tests parseDaemonOptions, daemonUsage and the tellurivaned man page against each other. Parsing
 * reports bad usage in the error field instead of throwing, so each bad case looks for a fragment
 * of that text. The tests cover the defaults, the "--opt value" and "--opt=value" forms, and "off"
 * for --listen. The help text must fit 80 columns and name each option. Each option line the regex
 * finds in it must also appear as a bold option in the roff page under TV_SOURCE_DIR.
 */
#include "app/daemon/daemon_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(DaemonOptions, DefaultsAndValues)
{
    // With no arguments, every field keeps its default.
    const DaemonOptions plain = parseDaemonOptions({});
    EXPECT_TRUE(plain.error.empty());
    EXPECT_EQ(plain.listen, "127.0.0.1:9788");
    EXPECT_TRUE(plain.configFile.empty());
    EXPECT_TRUE(plain.dbPath.empty());
    EXPECT_EQ(plain.timeoutMs, 5000);
    EXPECT_EQ(plain.intervalSeconds, 60);
    EXPECT_EQ(plain.historyDays, 30);

    // Mixes both value forms. --history-days 0 is accepted, while -1 is refused below.
    const DaemonOptions given = parseDaemonOptions({"--config", "w.json", "--db=r.db", "--location", "Lab 2",
                                                    "--listen", "[::1]:9100", "--textfile", "/var/lib/nx",
                                                    "--interval=120", "--timeout", "700", "--history-days", "0",
                                                    "--verbose"});
    EXPECT_TRUE(given.error.empty()) << given.error;
    EXPECT_EQ(given.configFile, "w.json");
    EXPECT_EQ(given.dbPath, "r.db");
    EXPECT_EQ(given.location, "Lab 2");
    EXPECT_EQ(given.listen, "[::1]:9100");
    EXPECT_EQ(given.textfileDir, "/var/lib/nx");
    EXPECT_EQ(given.intervalSeconds, 120);
    EXPECT_EQ(given.timeoutMs, 700);
    EXPECT_EQ(given.historyDays, 0);
    EXPECT_TRUE(given.verbose);
    // "off" leaves listen empty.
    EXPECT_TRUE(parseDaemonOptions({"--listen", "off"}).listen.empty());
    EXPECT_EQ(parseDaemonOptions({"--listen", "0.0.0.0:80"}).listen, "0.0.0.0:80");
    EXPECT_TRUE(parseDaemonOptions({"-h"}).help);
    EXPECT_TRUE(parseDaemonOptions({"--version"}).version);
}

TEST(DaemonOptions, BadUsageSaysWhat)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // IPv6 without brackets gets a hint about [ADDR]:PORT. 65536 is past the port range, 29 is
    // below the 30 to 600 second range for --interval, -v is not short for --verbose, and a bare
    // file name is refused as an argument.
    const std::vector<Case> cases = {
        {{"--config"}, "--config needs a value (FILE)"},
        {{"--config="}, "--config needs a non-empty value"},
        {{"--location", ""}, "--location needs a non-empty value"},
        {{"--listen", "9788"}, "--listen: '9788' is not ADDR:PORT"},
        {{"--listen", "::1:9788"}, "is not ADDR:PORT (IPv6 as [ADDR]:PORT)"},
        {{"--listen", "127.0.0.1:65536"}, "--listen: '65536' is not a number of port from 0 to 65535"},
        {{"--listen", "127.0.0.1:http"}, "is not a number of port"},
        {{"--interval", "29"}, "--interval: '29' is not a number of seconds from 30 to 600"},
        {{"--timeout", "0"}, "--timeout: '0' is not a number of milliseconds"},
        {{"--history-days", "-1"}, "--history-days: '-1' is not a number of days"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        {{"--watch"}, "unknown option '--watch'"},
        {{"-v"}, "unknown option '-v'"},
        {{"targets.json"}, "unexpected argument 'targets.json'"},
    };
    for (const Case& c : cases) {
        const DaemonOptions options = parseDaemonOptions(c.args);
        EXPECT_NE(options.error.find(c.message), std::string::npos)
            << testing::PrintToString(c.args) << ": " << options.error;
    }
}

TEST(DaemonOptions, HelpFitsEightyColumnsAndNamesEveryOption)
{
    const std::string help = daemonUsage();
    // Each pass measures one line between newlines, without its '\n', so the check expects the
    // help to end with a newline.
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
    for (const char* option : {"--config FILE", "--db PATH", "--location NAME", "--listen ADDR:PORT",
                               "--textfile DIR", "--interval SECONDS", "--timeout MS", "--history-days DAYS",
                               "--verbose", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(DaemonOptions, ManPageDescribesEveryOption)
{
    std::ifstream in(std::string(TV_SOURCE_DIR) + "/resources/man/tellurivaned.1");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    const std::string usage = daemonUsage();
    // Captures names from lines that start with two spaces, for example "history-days" from "
    // --history-days DAYS".
    const std::regex option(R"(\n  --([a-z-]+))");
    int count = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it) {
        std::string roff;
        // roff writes each hyphen as \-, so "history-days" becomes "\-\-history\-days" once the
        // prefix is added.
        for (const char c : (*it)[1].str())
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        roff = "\\-\\-" + roff;
        // The option may appear after either the .B or the .BI macro.
        EXPECT_TRUE(page.find(".B " + roff) != std::string::npos || page.find(".BI " + roff) != std::string::npos)
            << (*it)[1];
        ++count;
    }
    // At least 11 matches, one per option in the list above, so a usage layout the regex stops
    // matching fails here.
    EXPECT_GE(count, 11);
}

}  // namespace
