/*
 * Tests parseCheckOptions and checkUsage. Command lines that are accepted must give the expected
 * timeout, JSON flag and host/protocol/port list. --help and --version override everything else.
 * Each bad command line must throw UsageError with a message that names the fault. Every option in
 * the usage text must appear in the man page. Content-check options must apply to each HTTP and
 * HTTPS check but not to others.
 */
#include "app/check/check_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace {

using Args = std::vector<std::string>;

// One accepted command line and what it must parse to; checks are written as describe writes them.
struct Good {
    Args args;
    int timeoutMs;
    bool json;
    std::vector<std::string> checks;  // "host protocol port"
};

// Writes each check as host, protocol name and port. ICMP shows port 0.
std::vector<std::string> describe(const CheckOptions& o)
{
    std::vector<std::string> out;
    for (const auto& c : o.checks)
        out.push_back(c.host + " " + toString(c.service.protocol) + " " + std::to_string(c.service.port));
    return out;
}

}  // namespace

TEST(CheckOptions, AcceptedCommandLines)
{
    // With no --timeout the value is 5000. A word that is not a service starts a new host, so "b"
    // after "ssh" is a host. Service names ignore case, --timeout=1 works even after the hosts,
    // "--" ends the options, a first word such as "dns." is always a host, and IPv6 forms, with
    // brackets or a zone, stay as written.
    const std::vector<Good> cases = {
        {{"localhost", "tcp/22"}, 5000, false, {"localhost TCP 22"}},
        {{"h", "icmp", "udp/53", "http/8080", "https/8443"},
         5000, false, {"h ICMP 0", "h UDP 53", "h HTTP 8080", "h HTTPS 8443"}},
        {{"--timeout", "300", "--json", "a", "ssh", "b", "dns", "ntp"},
         300, true, {"a TCP 22", "b UDP 53", "b UDP 123"}},
        {{"a", "SSH", "--timeout=1", "HTTPS"}, 1, false, {"a TCP 22", "a HTTPS 443"}},
        {{"a", "ping", "https", "http", "ftp", "smtp", "snmp"},
         5000, false, {"a ICMP 0", "a HTTPS 443", "a HTTP 80", "a TCP 21", "a TCP 25", "a UDP 161"}},
        {{"a", "tcp/1", "tcp/65535", "TCP/80"}, 5000, false, {"a TCP 1", "a TCP 65535", "a TCP 80"}},
        {{"--", "a", "udp/9"}, 5000, false, {"a UDP 9"}},
        {{"dns.", "dns"}, 5000, false, {"dns. UDP 53"}},
        {{"::1", "tcp/22", "[2001:db8::1]", "https", "fe80::1%eth0", "ping"},
         5000, false, {"::1 TCP 22", "[2001:db8::1] HTTPS 443", "fe80::1%eth0 ICMP 0"}},
    };
    for (const auto& c : cases) {
        const CheckOptions o = parseCheckOptions(c.args);
        EXPECT_EQ(o.timeoutMs, c.timeoutMs) << testing::PrintToString(c.args);
        EXPECT_EQ(o.json, c.json) << testing::PrintToString(c.args);
        EXPECT_EQ(describe(o), c.checks) << testing::PrintToString(c.args);
    }
    // https/443 as a text keeps the user's spelling for the output.
    EXPECT_EQ(parseCheckOptions({"a", "https/8443"}).checks[0].service.text, "https/8443");
    // The expected status of a command-line HTTP check is 200.
    EXPECT_EQ(parseCheckOptions({"a", "http/80"}).checks[0].expectedStatus, 200);
    // A trace takes its host and nothing to check besides.
    const CheckOptions trace = parseCheckOptions({"--json", "--trace", "gw.example"});
    EXPECT_EQ(trace.traceHost, "gw.example");
    EXPECT_TRUE(trace.json);
    EXPECT_TRUE(trace.checks.empty());
}

// Without --help, a host with no service would be a UsageError; --help lifts that check wherever
// it stands.
TEST(CheckOptions, HelpNeedsNothingElse)
{
    EXPECT_TRUE(parseCheckOptions({"--help"}).help);
    EXPECT_TRUE(parseCheckOptions({"host", "--help"}).help);
    const std::string usage = checkUsage();
    for (const char* word : {"--timeout", "--json", "--help", "tcp/PORT", "Exit status"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

TEST(CheckOptions, VersionNeedsNothingElse)
{
    EXPECT_TRUE(parseCheckOptions({"--version"}).version);
    EXPECT_TRUE(parseCheckOptions({"host", "--version"}).version);
    EXPECT_FALSE(parseCheckOptions({"a", "icmp"}).version);
    EXPECT_NE(checkUsage().find("--version"), std::string::npos);
}

TEST(CheckOptions, BadUsageSaysWhatIsWrong)
{
    // message only has to occur somewhere in what() of the UsageError.
    struct Bad {
        Args args;
        std::string message;  // part of the UsageError text
    };
    // Ports run from 1 to 65535 and must be plain digits. A timeout must be a positive number
    // below some limit that 99999999 exceeds. Flags take no value. Short options are unknown. The
    // text options need an HTTP service and cannot be combined with --config.
    const std::vector<Bad> cases = {
        {{}, "nothing to check"},
        {{"localhost"}, "no service given for host 'localhost'"},
        {{"localhost", "htps"}, "'htps' is not a service"},
        {{"a", "tcp/0"}, "port must be a number from 1 to 65535"},
        {{"a", "tcp/65536"}, "port must be a number from 1 to 65535"},
        {{"a", "tcp/22x"}, "port must be a number"},
        {{"a", "tcp/"}, "port must be a number"},
        {{"a", "tcp/-1"}, "port must be a number"},
        {{"a", "icmp/7"}, "icmp takes no port"},
        {{"a", "sctp/7"}, "unknown kind 'sctp'"},
        {{"a", "/7"}, "unknown kind ''"},
        {{"--timeout"}, "--timeout needs a value (MS)"},
        {{"--timeout", "0", "a", "icmp"}, "--timeout: '0'"},
        {{"--timeout", "-5", "a", "icmp"}, "--timeout: '-5'"},
        {{"--timeout=abc", "a", "icmp"}, "--timeout: 'abc'"},
        {{"--timeout", "99999999", "a", "icmp"}, "--timeout: '99999999'"},
        {{"--json=yes", "a", "icmp"}, "--json takes no value"},
        {{"--verbose", "a", "icmp"}, "unknown option '--verbose'"},
        {{"-t", "a", "icmp"}, "unknown option '-t'"},
        {{"", "icmp"}, "empty host name"},
        {{"--expect-text", "ok", "a", "tcp/22"}, "need an http/PORT or https/PORT service"},
        {{"--expect-text", "", "a", "http/80"}, "--expect-text needs a non-empty value"},
        {{"--expect-text", "a", "--reject-text", "b", "a", "http/80"}, "only one --expect-text or --reject-text"},
        {{"--match-case", "a", "http/80"}, "--match-case needs --expect-text or --reject-text"},
        {{"--expect-text", "ok", "--config", "f.json"}, "do not go with --config"},
        {{"--trace"}, "--trace needs a value (HOST)"},
        {{"--trace", "a", "b", "icmp"}, "--trace takes one host and no services"},
        {{"--trace", "a", "--config", "f.json"}, "--trace takes one host"},
    };
    // A case passes only by throwing UsageError. Returning normally is a failure, and any other
    // exception escapes and fails the test.
    for (const auto& c : cases) {
        try {
            parseCheckOptions(c.args);
            ADD_FAILURE() << "accepted " << testing::PrintToString(c.args);
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << testing::PrintToString(c.args) << " gave: " << e.what();
        }
    }
}

TEST(CheckOptions, ManPageDescribesEveryOption)
{
    // The man page is read from the source tree. An unreadable file gives an empty string, which
    // the ASSERT below turns into a failure.
    std::ifstream in(std::string(TV_SOURCE_DIR) + "/resources/man/tellurivane-check.1");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    const std::string usage = checkUsage();
    // Matches a usage line that starts with two spaces and an option, capturing the name: "\n
    // --timeout MS" gives "timeout".
    const std::regex option(R"(\n  --([a-z]+))");
    int count = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it) {
        // roff writes each dash as "\-", so "--json" appears in the page as "\-\-json" after .B or
        // .BI.
        const std::string roff = "\\-\\-" + (*it)[1].str();
        EXPECT_TRUE(page.find(".B " + roff) != std::string::npos || page.find(".BI " + roff) != std::string::npos)
            << (*it)[1];
        ++count;
    }
    // Keeps the test from passing because the regex found nothing, for instance after a change in
    // the usage layout.
    EXPECT_GE(count, 6);
}

TEST(CheckOptions, ContentCheckGoesWithEveryHttpCheckOnly)
{
    // The reject text and case flag reach both HTTP checks, on different hosts, but not tcp/22;
    // "https" without a port is the third check.
    const CheckOptions o =
        parseCheckOptions({"--reject-text", "Fatal", "--match-case", "a", "http/8080", "tcp/22", "b", "https"});
    ASSERT_EQ(o.checks.size(), 3u);
    EXPECT_EQ(o.checks[0].content.text, "Fatal");
    EXPECT_FALSE(o.checks[0].content.mustContain);
    EXPECT_TRUE(o.checks[0].content.caseSensitive);
    EXPECT_FALSE(o.checks[1].content.active());
    EXPECT_EQ(o.checks[2].content, o.checks[0].content);

    // One argument may hold a space after "="; --expect-text sets mustContain, and case is ignored
    // by default.
    const CheckOptions plain = parseCheckOptions({"--expect-text=all good", "a", "http/80"});
    EXPECT_TRUE(plain.checks[0].content.mustContain);
    EXPECT_FALSE(plain.checks[0].content.caseSensitive);
}
