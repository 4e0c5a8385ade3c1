/*
 * Tests that loadConfigFile turns a JSON file into ConfigFileContents (the services list and the
 * targets list) and that saveConfigFile writes them back. Each fixture test works in a fresh
 * temporary directory that SetUp creates and TearDown removes. The helpers write a document to
 * in.json and then either return the loaded contents or the message of the exception thrown.
 * Table-driven cases cover refused documents, accepted variants, the exact bytes written and round
 * trips. Other tests cover write failures: unwritable paths, a full disk, a file size limit, links
 * and invalid UTF-8. The last tests call Service and Target fromJson and toJson directly.
 */
#include "model/config_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <tuple>

#include "model/service_catalogue.h"

namespace fs = std::filesystem;

namespace {

// Service::operator== compares identity only; round trips must see every field.
auto fields(const Service& s)
{
    // std::tie builds a tuple of references, so == compares these six fields one by one; a Service
    // field not listed here goes unchecked in every comparison that uses fields, and contentCheck
    // is compared separately in the content-check test.
    return std::tie(s.name, s.protocol, s.port, s.isDefault, s.httpExpectedStatus, s.slowThresholdMs);
}

// Compares two service lists element by element, in order, so a list that is reordered counts as a
// mismatch.
void expectSameServices(const std::vector<Service>& a, const std::vector<Service>& b)
{
    // An ASSERT inside a void helper returns only from the helper, so the calling test keeps
    // running after a size mismatch.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(fields(a[i]) == fields(b[i])) << "service " << i << " (" << a[i].name << ")";
}

// Compares the listed Target fields and then the nested services; addressFamily, tlsWarnDays and
// actions are not among them, so round trips through this helper do not check those fields.
void expectSameTargets(const std::vector<Target>& a, const std::vector<Target>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Labels every failure below with the hostname of the target being compared.
        SCOPED_TRACE(a[i].hostname);
        EXPECT_EQ(a[i].hostname, b[i].hostname);
        EXPECT_EQ(a[i].ipAddress, b[i].ipAddress);
        EXPECT_EQ(a[i].description, b[i].description);
        EXPECT_EQ(a[i].group, b[i].group);
        EXPECT_EQ(a[i].enabled, b[i].enabled);
        EXPECT_EQ(a[i].scanPeriod, b[i].scanPeriod);
        EXPECT_EQ(a[i].alarmModeOverride, b[i].alarmModeOverride);
        EXPECT_EQ(a[i].slowThresholdMs, b[i].slowThresholdMs);
        EXPECT_EQ(a[i].httpProbeOverrides, b[i].httpProbeOverrides);
        EXPECT_EQ(a[i].alarmOnOverride, b[i].alarmOnOverride);
        EXPECT_EQ(a[i].parent, b[i].parent);
        EXPECT_EQ(a[i].remindMinutes, b[i].remindMinutes);
        EXPECT_EQ(a[i].maintenance, b[i].maintenance);
        expectSameServices(a[i].services, b[i].services);
    }
}

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so it needs the writable char
        // data of a std::string rather than a temporary c_str().
        std::string pattern = (fs::temp_directory_path() / "tv_config_XXXXXX").string();
        // mkdtemp returns null when it cannot create the directory; the ASSERT stops the test
        // before any file is written.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload of remove_all reports failure through ec instead of throwing, so
        // TearDown never throws.
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

    // Binary mode writes the bytes unchanged, including a byte-order mark, NUL bytes and invalid
    // UTF-8 sequences.
    std::string write(const std::string& name, const std::string& content) const
    {
        const auto p = path(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any caller loads it.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The message of the exception loadConfigFile raises, or "" when it loads.
    std::string loadError(const std::string& content) const
    {
        // Every call overwrites the same in.json, so successive cases do not affect each other.
        try {
            loadConfigFile(write("in.json", content));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Unlike loadError, this lets any exception reach the caller.
    ConfigFileContents load(const std::string& content) const
    {
        return loadConfigFile(write("in.json", content));
    }

    // Path of the temporary directory; it is only valid after SetUp has succeeded.
    std::string dir_;
};

// A target document wrapped in a root with version 1.
std::string withTarget(const std::string& target)
{
    return R"({"version": 1, "targets": [)" + target + "]}";
}
// Same as withTarget, but wraps a single service in the top-level "services" list.
std::string withService(const std::string& service)
{
    return R"({"version": 1, "services": [)" + service + "]}";
}

// One document that loading must refuse, together with the message expected from it.
struct LoadErrorCase {
    // Label shown by SCOPED_TRACE when the case fails.
    const char* what;
    std::string content;
    // With exact set, the whole message is compared; otherwise the message only has to contain
    // this text.
    std::string message;
    bool exact;  // false: message is a part of the library's own wording
};

// Each case writes its document, loads it and checks the message; an empty message means the file
// was accepted, so every case fails if it loads.
TEST_F(ConfigFileTest, RefusesBadFilesWithTheirMessages)
{
    // Shared by every version failure, including roots that are not objects. The cases show the
    // version compared as a number: false, 0.5 and 2 fall here, while true and 1.0 load. A string
    // or a null version fails earlier, in the JSON library's type conversion, and so gives a
    // different message.
    const std::string version = "Unsupported or missing version field in configuration file.";
    // Ports wrap as a 16-bit value: 65536 becomes 65536 − 65536 = 0, and 1e300 also ends at 0;
    // both are then refused as port 0. The nesting check rejects 100000 levels with its own exact
    // message. The last three cases show the checks run in a fixed order (version, then services,
    // then targets) whatever the key order in the document.
    const std::vector<LoadErrorCase> cases = {
        // parsing
        {"empty file", "", "JSON parse error: [json.exception.parse_error.101]", false},
        {"truncated", R"({"version": 1, "services": [{"name": "SSH", )",
         "JSON parse error: [json.exception.parse_error.101]", false},
        {"comment", "/* exported */ {\"version\": 1}", "JSON parse error: [json.exception.parse_error.101]", false},
        {"binary", std::string("\x00\x01\x02\xff\xfe", 5), "JSON parse error: ", false},
        {"invalid UTF-8 in a string", "{\"version\": 1, \"x\": \"K\xfc" "che\"}", "ill-formed UTF-8", false},
        {"number beyond double", R"({"version": 1e400})", "JSON parse error: [json.exception.out_of_range.406]", false},
        {"nested too deep", std::string(100000, '[') + std::string(100000, ']'),
         "JSON parse error: arrays and objects nested deeper than 512 levels", true},
        // version
        {"root is an array", "[1]", version, true},
        {"root is a number", "1", version, true},
        {"no version", "{}", version, true},
        {"version 2", R"({"version": 2})", version, true},
        {"version 0.5", R"({"version": 0.5})", version, true},
        {"version false", R"({"version": false})", version, true},
        {"version as text", R"({"version": "1"})", "type must be number, but is string", false},
        {"version null", R"({"version": null})", "type must be number, but is null", false},
        // services
        {"empty service name", withService(R"({"name": "", "protocol": "TCP", "port": 22})"),
         "Service has an empty name.", true},
        {"service without name", withService(R"({"protocol": "TCP", "port": 22})"), "key 'name' not found", false},
        {"service name a number", withService(R"({"name": 5, "protocol": "TCP", "port": 22})"),
         "type must be string, but is number", false},
        {"service not an object", withService("5"), "cannot use at() with number", false},
        {"TCP port 0", withService(R"({"name": "Web", "protocol": "TCP", "port": 0})"),
         "Service 'Web' has invalid port 0.", true},
        {"UDP port 65536 wraps to 0", withService(R"({"name": "Web", "protocol": "UDP", "port": 65536})"),
         "Service 'Web' has invalid port 0.", true},
        {"HTTPS port 1e300 wraps to 0", withService(R"({"name": "Web", "protocol": "HTTPS", "port": 1e300})"),
         "Service 'Web' has invalid port 0.", true},
        {"ICMP port 7", withService(R"({"name": "Ping", "protocol": "ICMP", "port": 7})"),
         "ICMP service 'Ping' must have port 0.", true},
        {"lower-case protocol", withService(R"({"name": "Web", "protocol": "tcp", "port": 80})"),
         "Invalid protocol string: tcp", true},
        {"protocol Unknown", withService(R"({"name": "Web", "protocol": "Unknown", "port": 80})"),
         "Invalid protocol string: Unknown", true},
        {"protocol missing", withService(R"({"name": "Web", "port": 80})"), "key 'protocol' not found", false},
        {"port as text", withService(R"({"name": "Web", "protocol": "TCP", "port": "80"})"),
         "type must be number, but is string", false},
        {"port missing", withService(R"({"name": "Web", "protocol": "TCP"})"), "key 'port' not found", false},
        {"isDefault as text", withService(R"({"name": "Web", "protocol": "TCP", "port": 80, "isDefault": "yes"})"),
         "type must be boolean, but is string", false},
        {"expected status as text",
         withService(R"({"name": "Web", "protocol": "HTTP", "port": 80, "httpExpectedStatus": "200"})"),
         "type must be number, but is string", false},
        // targets
        {"empty hostname", withTarget(R"({"hostname": ""})"), "A target has an empty hostname.", true},
        {"no hostname", withTarget(R"({"description": "x"})"), "key 'hostname' not found", false},
        {"target not an object", withTarget(R"("router")"), "cannot use at() with string", false},
        {"negative scan period", withTarget(R"({"hostname": "router", "scanPeriod": -5})"),
         "Target 'router' has negative scanPeriod.", true},
        {"enabled as text", withTarget(R"({"hostname": "router", "enabled": "true"})"),
         "type must be boolean, but is string", false},
        {"description a number", withTarget(R"({"hostname": "router", "description": 5})"),
         "type must be string, but is number", false},
        {"scan period as text", withTarget(R"({"hostname": "router", "scanPeriod": "60"})"),
         "type must be number, but is string", false},
        {"override not an object", withTarget(R"({"hostname": "r", "httpProbeOverrides": {"HTTP Probe": 301}})"),
         "cannot use value() with number", false},
        {"override status as text",
         withTarget(R"({"hostname": "r", "httpProbeOverrides": {"HTTP Probe": {"expectedStatus": "301"}}})"),
         "type must be number, but is string", false},
        {"bad service inside a target",
         withTarget(R"({"hostname": "r", "services": [{"name": "Ping", "protocol": "ICMP", "port": 7}]})"),
         "ICMP service 'Ping' must have port 0.", true},
        {"unknown address family", withTarget(R"({"hostname": "r", "addressFamily": "IPv6"})"),
         "Target 'r' has an unknown addressFamily (any, ipv4 or ipv6).", true},
        {"address family a number", withTarget(R"({"hostname": "r", "addressFamily": 6})"),
         "type must be string, but is number", false},
        {"maintenance not a list", withTarget(R"({"hostname": "r", "maintenance": {"days": ["mon"]}})"),
         "Target 'r' has a maintenance entry that is not a list.", true},
        {"maintenance window backwards",
         withTarget(R"({"hostname": "r", "maintenance": [{"from": "2026-03-02 10:00", "to": "2026-03-02 09:00"}]})"),
         "Target 'r': A maintenance window ends before it starts.", true},
        // The checks keep their order whatever the order of the lists.
        {"bad target before a bad version", R"({"targets": [{"hostname": ""}], "version": 2})", version, true},
        {"bad target before a bad service",
         R"({"version": 1, "targets": [{"hostname": ""}], "services": [{"name": "", "protocol": "TCP", "port": 1}]})",
         "Service has an empty name.", true},
        {"second target bad after a good one",
         R"({"version": 1, "targets": [{"hostname": "a"}, {"hostname": ""}]})", "A target has an empty hostname.",
         true},
    };
    // SCOPED_TRACE names the case, so a failure shows which document caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto message = loadError(c.content);
        // For a substring case, a file that loads gives "", and find then returns npos, so the
        // case fails as it should.
        if (c.exact)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(ConfigFileTest, RefusesPathsThatAreNotReadableFiles)
{
    // The file is never created, so opening it must fail.
    const auto missing = path("missing.json");
    // The inner catch checks the message and rethrows, so EXPECT_THROW still checks the exception
    // type.
    EXPECT_THROW(
        {
            try {
                loadConfigFile(missing);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot open file: " + missing);
                throw;
            }
        },
        std::runtime_error);

    // A directory opens as a stream on Linux; a FIFO would block the GUI
    // thread until some writer appeared.
    const auto fifo = path("pipe.json");
    // Opening a FIFO for reading waits for a writer. If loading waited on it, this test would hang
    // instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A directory and a FIFO are both refused with the same message as a missing file.
    for (const auto& p : {dir_, fifo}) {
        try {
            loadConfigFile(p);
            ADD_FAILURE() << "loaded " << p;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file: " + p);
        }
    }
}

TEST_F(ConfigFileTest, RefusesHugeFileBeforeReadingIt)
{
    // The file starts with a valid document, so any error other than the size message below would
    // show that the file had been parsed.
    const auto huge = path("huge.json");
    {
        std::ofstream out(huge, std::ios::binary);
        out << R"({"version": 1})";
    }
    // Sparse, so the test does not write 64 MiB.
    fs::resize_file(huge, kMaxConfigFileBytes + 1);
    // The expected message names 64 MiB, so the limit and its wording must change together.
    try {
        loadConfigFile(huge);
        FAIL() << "loaded a huge file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Configuration file is larger than 64 MiB: " + huge);
    }
}

// One accepted document and the checks to run on what it loads.
struct LoadCase {
    const char* what;
    std::string content;
    // Runs only if loading succeeded; a no-op lambda means that acceptance alone is the test.
    std::function<void(const ConfigFileContents&)> check;
};

TEST_F(ConfigFileTest, LoadsAcceptedVariants)
{
    // Wrong-typed lists are skipped rather than refused. In the repeated case, the last "targets"
    // key wins and the version may come after the lists. The inner "targets" and "services" keys
    // of a target are not taken as top-level lists.
    const std::vector<LoadCase> cases = {
        {"version only", R"({"version": 1})",
         [](const ConfigFileContents& c) {
             EXPECT_TRUE(c.services.empty());
             EXPECT_TRUE(c.targets.empty());
         }},
        {"version 1.0", R"({"version": 1.0})", [](const ConfigFileContents&) {}},
        {"version true", R"({"version": true})", [](const ConfigFileContents&) {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"version\": 1}", [](const ConfigFileContents&) {}},
        {"lists of the wrong type", R"({"version": 1, "services": {}, "targets": "none"})",
         [](const ConfigFileContents& c) {
             EXPECT_TRUE(c.services.empty());
             EXPECT_TRUE(c.targets.empty());
         }},
        // Each list is converted as it is parsed; the document still reads
        // as a whole would: a repeated key keeps its last list, and a list
        // may come before the version.
        {"repeated and early lists",
         R"({"targets": [{"hostname": "first"}], "services": [], "targets": [{"hostname": "second"},
             {"hostname": "third"}], "version": 1})",
         [](const ConfigFileContents& c) {
             // The earlier "first" list is dropped entirely, leaving only the two targets of the
             // last "targets" key.
             ASSERT_EQ(c.targets.size(), 2u);
             EXPECT_EQ(c.targets[0].hostname, "second");
             EXPECT_EQ(c.targets[1].hostname, "third");
         }},
        {"nested lists of the same names", withTarget(R"({"hostname": "h", "targets": [1], "services": []})"),
         [](const ConfigFileContents& c) { EXPECT_EQ(c.targets.size(), 1u); }},
        {"defaults", withTarget(R"({"hostname": "router", "services": [{"name": "SSH", "protocol": "TCP", "port": 22}]})"),
         [](const ConfigFileContents& c) {
             // A target with only a hostname shows the defaults that loading fills in.
             ASSERT_EQ(c.targets.size(), 1u);
             const auto& t = c.targets[0];
             EXPECT_EQ(t.ipAddress, "");
             EXPECT_EQ(t.description, "");
             EXPECT_EQ(t.group, "");
             EXPECT_TRUE(t.enabled);
             EXPECT_EQ(t.scanPeriod, 0);
             // −1 is the "not set" value for the alarm mode; the "alarm mode out of range" case
             // shows that values such as 42 are kept unchecked.
             EXPECT_EQ(t.alarmModeOverride, -1);
             EXPECT_TRUE(t.httpProbeOverrides.empty());
             EXPECT_EQ(t.addressFamily, AddressFamily::Any);  // files from before the field
             // −1 means no TLS warning setting; the "families" case shows that a negative value
             // such as −9 also reads back as −1.
             EXPECT_EQ(t.tlsWarnDays, -1);
             ASSERT_EQ(t.services.size(), 1u);
             EXPECT_FALSE(t.services[0].isDefault);
             EXPECT_EQ(t.services[0].httpExpectedStatus, 200);
         }},
        {"services of a target not an array", withTarget(R"({"hostname": "router", "services": "SSH"})"),
         [](const ConfigFileContents& c) { EXPECT_TRUE(c.targets.at(0).services.empty()); }},
        {"families and bracketed IPv6 hosts",
         R"({"version": 1, "targets": [{"hostname": "[2001:db8::1]", "ipAddress": " [2001:db8::1] ",
             "addressFamily": "ipv6", "tlsWarnDays": 7},
             {"hostname": "[not-an-address]", "addressFamily": "ipv4"}, {"hostname": "b", "addressFamily": "any",
             "tlsWarnDays": -9}]})",
         [](const ConfigFileContents& c) {
             ASSERT_EQ(c.targets.size(), 3u);
             // Brackets around an IPv6 literal are removed from the hostname, and the ipAddress is
             // also trimmed of spaces before the brackets are removed.
             EXPECT_EQ(c.targets[0].hostname, "2001:db8::1");
             EXPECT_EQ(c.targets[0].ipAddress, "2001:db8::1");
             EXPECT_EQ(c.targets[0].addressFamily, AddressFamily::IPv6);
             EXPECT_EQ(c.targets[0].tlsWarnDays, 7);
             EXPECT_EQ(c.targets[1].hostname, "[not-an-address]");  // not an IPv6 literal: left alone
             EXPECT_EQ(c.targets[1].addressFamily, AddressFamily::IPv4);
             EXPECT_EQ(c.targets[2].addressFamily, AddressFamily::Any);
             // −9 from the document is normalised to −1.
             EXPECT_EQ(c.targets[2].tlsWarnDays, -1);
         }},
        {"alarm mode out of range kept", withTarget(R"({"hostname": "router", "alarmModeOverride": 42})"),
         [](const ConfigFileContents& c) { EXPECT_EQ(c.targets.at(0).alarmModeOverride, 42); }},
        {"duplicate services kept",
         withTarget(R"({"hostname": "r", "services": [{"name": "SSH", "protocol": "TCP", "port": 22},
                                                     {"name": "SSH2", "protocol": "TCP", "port": 22}]})"),
         [](const ConfigFileContents& c) {
             ASSERT_EQ(c.targets.at(0).services.size(), 2u);
             EXPECT_EQ(c.targets[0].services[1].name, "SSH2");
         }},
        {"ports as an integer cast reads them",
         R"({"version": 1, "services": [{"name": "a", "protocol": "TCP", "port": 70000},
                                        {"name": "b", "protocol": "UDP", "port": -1},
                                        {"name": "c", "protocol": "TCP", "port": 80.9},
                                        {"name": "d", "protocol": "TCP", "port": true},
                                        {"name": "e", "protocol": "ICMP", "port": 1e300}]})",
         [](const ConfigFileContents& c) {
             // Ports are cast to a 16-bit unsigned value, with no range check before the cast.
             ASSERT_EQ(c.services.size(), 5u);
             // 70000 − 65536 = 4464; −1 wraps to 65535; 80.9 truncates to 80; true converts to 1;
             // for ICMP, 1e300 wraps to 0, which is the only port ICMP accepts.
             EXPECT_EQ(c.services[0].port, 4464);
             EXPECT_EQ(c.services[1].port, 65535);
             EXPECT_EQ(c.services[2].port, 80);
             EXPECT_EQ(c.services[3].port, 1);
             EXPECT_EQ(c.services[4].port, 0);
         }},
        {"fractional scan period truncated", withTarget(R"({"hostname": "r", "scanPeriod": -0.5})"),
         [](const ConfigFileContents& c) { EXPECT_EQ(c.targets.at(0).scanPeriod, 0); }},
        {"overrides", withTarget(R"({"hostname": "r", "httpProbeOverrides":
                                      {"HTTP Probe": {"expectedStatus": 301}, "Other": {}}})"),
         [](const ConfigFileContents& c) {
             // An override object without expectedStatus still gets an entry, with the value −1.
             const auto& o = c.targets.at(0).httpProbeOverrides;
             ASSERT_EQ(o.size(), 2u);
             EXPECT_EQ(o.at("HTTP Probe"), 301);
             // −1 marks an override with no expected status of its own.
             EXPECT_EQ(o.at("Other"), -1);
         }},
        {"later override of the same name wins",
         withTarget(R"({"hostname": "r", "httpProbeOverrides":
                          {"HTTP Probe": {"expectedStatus": 301}, "HTTP Probe": {"expectedStatus": 302}}})"),
         [](const ConfigFileContents& c) { EXPECT_EQ(c.targets.at(0).httpProbeOverrides.at("HTTP Probe"), 302); }},
        {"overrides not an object", withTarget(R"({"hostname": "r", "httpProbeOverrides": [1]})"),
         [](const ConfigFileContents& c) { EXPECT_TRUE(c.targets.at(0).httpProbeOverrides.empty()); }},
        {"unknown members and deep but allowed nesting",
         R"({"version": 1, "extra": )" + std::string(500, '[') + std::string(500, ']') + "}",
         [](const ConfigFileContents&) {}},
        {"brackets inside strings do not count",
         withTarget(R"({"hostname": "r", "description": ")" + std::string(1000, '[') + R"(\"{"})"),
         [](const ConfigFileContents& c) { EXPECT_EQ(c.targets.at(0).description.size(), 1002u); }},
        {"order kept", R"({"version": 1, "targets": [{"hostname": "b"}, {"hostname": "a"}, {"hostname": "A"}]})",
         [](const ConfigFileContents& c) {
             // Targets keep the file order with no sorting, and "a" and "A" stay two separate
             // targets.
             ASSERT_EQ(c.targets.size(), 3u);
             EXPECT_EQ(c.targets[0].hostname, "b");
             EXPECT_EQ(c.targets[1].hostname, "a");
             EXPECT_EQ(c.targets[2].hostname, "A");
         }},
    };
    // Each case runs inside its own try block, so one refused document is reported with its
    // message and the remaining cases still run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.check(load(c.content));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

TEST_F(ConfigFileTest, WritesTheExactLayout)
{
    // router sets the optional fields; bare keeps the defaults apart from enabled, so the layout
    // shows which keys are written only when set.
    Target router;
    router.hostname = "router";
    router.description = "K\xc3\xbc" "che";  // written as UTF-8, not escaped
    router.scanPeriod = 30;
    // With only three arguments, the service takes the defaults seen in the layout below:
    // isDefault false and status 200.
    router.services.emplace_back("SSH", Protocol::TCP, 22);
    router.httpProbeOverrides["HTTP Probe"] = 301;
    router.addressFamily = AddressFamily::IPv6;
    router.tlsWarnDays = 30;
    Target bare;
    bare.hostname = "10.0.0.1";
    bare.enabled = false;

    const auto p = path("out.json");
    // The fourth argument marks the service as a default service; the layout shows it as isDefault
    // true.
    saveConfigFile(p, {Service("ICMP Ping", Protocol::ICMP, 0, true)}, {router, bare});
    // Keys come out in alphabetical order with two-space indentation and no trailing newline.
    // addressFamily and tlsWarnDays appear only on router, where they differ from Any and −1.
    // Empty collections are written as [] and {}.
    EXPECT_EQ(read(p), R"({
  "services": [
    {
      "httpExpectedStatus": 200,
      "isDefault": true,
      "name": "ICMP Ping",
      "port": 0,
      "protocol": "ICMP"
    }
  ],
  "targets": [
    {
      "addressFamily": "ipv6",
      "alarmModeOverride": -1,
      "description": "K)" "\xc3\xbc" R"(che",
      "enabled": true,
      "group": "",
      "hostname": "router",
      "httpProbeOverrides": {
        "HTTP Probe": {
          "expectedStatus": 301
        }
      },
      "ipAddress": "",
      "scanPeriod": 30,
      "services": [
        {
          "httpExpectedStatus": 200,
          "isDefault": false,
          "name": "SSH",
          "port": 22,
          "protocol": "TCP"
        }
      ],
      "tlsWarnDays": 30
    },
    {
      "alarmModeOverride": -1,
      "description": "",
      "enabled": false,
      "group": "",
      "hostname": "10.0.0.1",
      "httpProbeOverrides": {},
      "ipAddress": "",
      "scanPeriod": 0,
      "services": []
    }
  ],
  "version": 1
})");

    saveConfigFile(p, {}, {});
    // Empty lists are still written, together with the version, so the file stays loadable.
    EXPECT_EQ(read(p), "{\n  \"services\": [],\n  \"targets\": [],\n  \"version\": 1\n}");
}

// Which failures alarm, the parent and reminders are written only when set,
// each as one key, and read back; files without them read as "not set".
TEST_F(ConfigFileTest, AlarmSettingsOfATargetAreWrittenOnlyWhenSet)
{
    // alarmOnOverride 1 is written as "failures" and 0 as "timeouts"; remindMinutes 0 counts as
    // set and is written.
    Target child;
    child.hostname = "printer";
    child.alarmOnOverride = 1;
    child.parent = "switch";
    child.remindMinutes = 0;
    const nlohmann::json json = child.toJson();
    EXPECT_EQ(json.at("alarmOn"), "failures");
    EXPECT_EQ(json.at("parent"), "switch");
    EXPECT_EQ(json.at("remindMinutes"), 0);
    child.alarmOnOverride = 0;
    EXPECT_EQ(child.toJson().at("alarmOn"), "timeouts");

    Target plain;
    plain.hostname = "switch";
    // A default target writes none of the three keys.
    for (const char* key : {"alarmOn", "parent", "remindMinutes"})
        EXPECT_FALSE(plain.toJson().contains(key)) << key;

    // The parent loses its IPv6 brackets, "timeouts" reads as 0, and a negative remindMinutes (−7)
    // reads as −1, the "not set" value.
    const auto loaded = load(R"({"version": 1, "targets": [
        {"hostname": "a", "parent": "[2001:db8::1]", "alarmOn": "timeouts", "remindMinutes": -7},
        {"hostname": "b", "parent": "b"}, {"hostname": "c"}]})");
    ASSERT_EQ(loaded.targets.size(), 3u);
    EXPECT_EQ(loaded.targets[0].parent, "2001:db8::1");
    EXPECT_EQ(loaded.targets[0].alarmOnOverride, 0);
    EXPECT_EQ(loaded.targets[0].remindMinutes, -1);
    // A parent equal to the target's own hostname is dropped to the empty string.
    EXPECT_EQ(loaded.targets[1].parent, "");  // its own parent: none
    EXPECT_EQ(loaded.targets[2].alarmOnOverride, -1);
    EXPECT_EQ(loaded.targets[2].remindMinutes, -1);
    // Only strings the loader recognises are accepted for alarmOn; the test checks the exception
    // type only loosely, not its message.
    EXPECT_THROW(load(R"({"version": 1, "targets": [{"hostname": "a", "alarmOn": "sometimes"}]})"),
                 std::exception);
}

TEST_F(ConfigFileTest, UnknownProtocolValueIsWrittenAsUnknown)
{
    // 9 is outside the named Protocol values. It is written as "Unknown", which loading refuses,
    // so such a service does not survive a save followed by a load.
    Service odd("Odd", static_cast<Protocol>(9), 5);
    EXPECT_EQ(odd.toJson().at("protocol"), "Unknown");
}

TEST_F(ConfigFileTest, RoundTripKeepsCatalogueAndTargets)
{
    // Indexing catalogue[7] below requires the default catalogue to hold at least eight services.
    auto catalogue = defaultServiceCatalogue();
    catalogue.emplace_back("Intranet", Protocol::HTTPS, 8443, false, 401);
    catalogue.back().slowThresholdMs = 800;

    Target web;
    web.hostname = "web.example";
    web.ipAddress = "192.0.2.10";
    // An en dash in UTF-8, a double quote and a backslash check that escaping survives the round
    // trip.
    web.description = "Front end \xe2\x80\x93 \"quoted\" \\ slash";
    web.group = "Servers";
    web.scanPeriod = 15;
    web.alarmModeOverride = 2;
    web.slowThresholdMs = 300;
    // Mixes copies of catalogue entries with a service made on the spot, with its own expected
    // status of 204.
    web.services = {catalogue[0], catalogue[7], Service("Alt", Protocol::HTTP, 8080, false, 204)};
    // An override of −1 must come back as −1, not disappear.
    web.httpProbeOverrides = {{"HTTP Probe", 301}, {"Alt", -1}};
    web.alarmOnOverride = 0;
    web.parent = "router";
    web.remindMinutes = 15;
    MaintenanceWindow tuesday;
    // Sets bit 1 of the days mask.
    tuesday.days = 1u << 1;
    // The start is 22 × 60 = 1320 minutes; adding 180 gives 1500, which is past the 1440 minutes
    // of a day.
    tuesday.startMinute = 22 * 60;
    tuesday.durationMinutes = 180;
    MaintenanceWindow move;
    move.kind = MaintenanceWindow::Kind::Once;
    // The result of parse is dereferenced without a check, so these literal strings must parse.
    move.from = *LocalTime::parse("2026-03-28 20:00");
    move.to = *LocalTime::parse("2026-03-29 06:00");
    web.maintenance = {tuesday, move};
    Target router;
    router.hostname = "Router";
    router.enabled = false;
    // The two hostnames differ only in case; both targets are expected back, so loading must keep
    // both.
    Target routerLower = router;
    routerLower.hostname = "router";

    const std::vector<Target> targets = {web, router, routerLower};
    const auto p = path("round.json");
    saveConfigFile(p, catalogue, targets);
    const auto loaded = loadConfigFile(p);
    expectSameServices(loaded.services, catalogue);
    expectSameTargets(loaded.targets, targets);

    // Saving what was loaded gives the same bytes again.
    const auto first = read(p);
    // Identical bytes show that writing is deterministic and that loading keeps everything that is
    // written.
    saveConfigFile(p, loaded.services, loaded.targets);
    EXPECT_EQ(read(p), first);
}

TEST_F(ConfigFileTest, SaveReportsFilesItCannotWrite)
{
    // The parent directories do not exist, so the file cannot be created; dir_ itself is a
    // directory and cannot be opened as a file either.
    const auto noDir = path("no/such/dir.json");
    // Both paths must give the same open-failure message.
    for (const auto& p : {dir_, noDir}) {
        try {
            saveConfigFile(p, defaultServiceCatalogue(), {});
            ADD_FAILURE() << "wrote " << p;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file for writing: " + p);
        }
    }

    // The disk is full only when the buffered text reaches it.
    if (fs::exists("/dev/full")) {
        // /dev/full opens without error, so this path reaches the write stage and gets the
        // write-error message instead.
        try {
            saveConfigFile("/dev/full", defaultServiceCatalogue(), {});
            ADD_FAILURE() << "wrote /dev/full";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Write error while saving: /dev/full");
        }
    }
}

// A disk that fills up part-way (here: a file size limit) must leave the
// previous export as it was, and no temporary file behind.
TEST_F(ConfigFileTest, FailedExportLeavesThePreviousFileWhole)
{
    const auto p = path("export.json");
    // The first export gives the previous file that the failed export must leave intact.
    saveConfigFile(p, defaultServiceCatalogue(), {});
    const std::string previous = read(p);
    // Unusual permissions let the test see whether a later successful export keeps them.
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);

    // 400 hostnames make the new text far longer than the previous file plus 100 bytes, so the
    // write must hit the limit.
    std::vector<Target> many(400);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].hostname = "host" + std::to_string(i) + ".example";
    {
        // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit oldLimit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit small = oldLimit;
        // Only the soft limit is lowered, so setrlimit can raise it again below.
        small.rlim_cur = previous.size() + 100;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string message;
        try {
            saveConfigFile(p, defaultServiceCatalogue(), many);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(message, "Write error while saving: " + p);
    }
    // The old content is still there, so the failed write did not truncate or replace export.json.
    EXPECT_EQ(read(p), previous);
    // Only export.json remains in the directory, so no partial file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "a temporary file is left";

    // A successful export replaces the file and keeps its permissions.
    saveConfigFile(p, defaultServiceCatalogue(), many);
    EXPECT_EQ(loadConfigFile(p).targets.size(), many.size());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and leaves the permission bits, which must still
    // be 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Exporting to a link replaces the file it points to, not the link.
TEST_F(ConfigFileTest, ExportThroughALinkKeepsTheLink)
{
    // The target file holds text that is not JSON, so loading it later shows that the export
    // really replaced it.
    const auto real = write("real.json", "old");
    const auto link = path("link.json");
    // link.json points at real.json.
    fs::create_symlink(real, link);
    saveConfigFile(link, defaultServiceCatalogue(), {});
    EXPECT_TRUE(fs::is_symlink(link));
    // real.json now holds the catalogue, and the link is still a link, so saving went through the
    // link to its target.
    EXPECT_EQ(loadConfigFile(real).services.size(), defaultServiceCatalogue().size());
}

TEST_F(ConfigFileTest, InvalidUtf8IsRefusedWithoutEmptyingTheFile)
{
    const auto p = write("keep.json", "previous export");
    Target bad;
    // 0xFF can never occur in UTF-8, so serialising this hostname fails.
    bad.hostname = "bad\xff";
    try {
        saveConfigFile(p, {}, {bad});
        FAIL() << "wrote invalid UTF-8";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("invalid UTF-8 byte"), std::string::npos) << e.what();
    }
    // The old bytes are untouched, so the failure happened before the file was replaced or
    // truncated.
    EXPECT_EQ(read(p), "previous export");
}

TEST(ConfigJson, FromJsonStartsFromDefaultsAndKeepsRecordOnError)
{
    // Non-default values for isDefault and status, so the next call can show that fromJson resets
    // them.
    Service s("Old", Protocol::HTTP, 8080, true, 404);
    s.fromJson(nlohmann::json{{"name", "New"}, {"protocol", "TCP"}, {"port", 22}});
    // Keys missing from the JSON take the defaults (false, 200) rather than keeping the old
    // values.
    EXPECT_TRUE(fields(s) == fields(Service("New", Protocol::TCP, 22, false, 200)));

    EXPECT_THROW(s.fromJson(nlohmann::json{{"name", "Bad"}, {"protocol", "TCP"}, {"port", 0}}),
                 std::runtime_error);
    // The failed call leaves the record as it was after the previous successful call.
    EXPECT_EQ(s.name, "New");

    Target t;
    t.hostname = "old";
    t.services.emplace_back("SSH", Protocol::TCP, 22);
    t.httpProbeOverrides["x"] = 1;
    // The missing services and overrides clear the earlier entries instead of merging with them.
    t.fromJson(nlohmann::json{{"hostname", "new"}});
    EXPECT_EQ(t.hostname, "new");
    EXPECT_TRUE(t.services.empty());
    EXPECT_TRUE(t.httpProbeOverrides.empty());
}

} // namespace

TEST_F(ConfigFileTest, ContentChecksAndActionsAreWrittenOnlyWhenSetAndReadBack)
{
    Service page("Status", Protocol::HTTPS, 443);
    // page writes neither extra key, while strict writes both expectTextAbsent and expectTextCase,
    // so each boolean key is written only when it differs from its default.
    page.contentCheck = ContentCheck{"All \"good\"", true, false};
    Service strict("Strict", Protocol::HTTP, 8080);
    strict.contentCheck = ContentCheck{"Fatal", false, true};
    Target web;
    web.hostname = "web.example";
    web.services = {page, strict, Service("SSH", Protocol::TCP, 22)};
    Action script;
    script.argv = {"notify-send", "{host} {status}"};
    // onEnd false is written because it differs from the default; onStart is left out.
    script.onEnd = false;
    Action hook;
    hook.kind = Action::Kind::Webhook;
    hook.url = "https://hooks.example/x";
    web.actions = {script, hook};

    const auto p = path("content.json");
    saveConfigFile(p, {page}, {web});
    const nlohmann::json written = nlohmann::json::parse(read(p));
    const auto& services = written.at("targets").at(0).at("services");
    EXPECT_EQ(services.at(0).at("expectText"), "All \"good\"");
    EXPECT_FALSE(services.at(0).contains("expectTextAbsent"));
    EXPECT_FALSE(services.at(0).contains("expectTextCase"));
    EXPECT_EQ(services.at(1).at("expectTextAbsent"), true);
    EXPECT_EQ(services.at(1).at("expectTextCase"), true);
    EXPECT_FALSE(services.at(2).contains("expectText"));
    // Comparing parsed JSON ignores key order and whitespace. timeoutMs 10000 is written for both
    // actions even though neither set it.
    EXPECT_EQ(written.at("targets").at(0).at("actions"),
              nlohmann::json::parse(R"([{"command": ["notify-send", "{host} {status}"], "onEnd": false,
                                          "timeoutMs": 10000}, {"webhook": "https://hooks.example/x",
                                          "timeoutMs": 10000}])"));
    EXPECT_EQ(written.at("targets").at(0).at("actions").at(0).at("onEnd"), false);
    EXPECT_FALSE(written.at("targets").at(0).at("actions").at(0).contains("onStart"));

    const auto loaded = loadConfigFile(p);
    ASSERT_EQ(loaded.targets.size(), 1u);
    EXPECT_EQ(loaded.targets[0].services.at(0).contentCheck, page.contentCheck);
    EXPECT_EQ(loaded.targets[0].services.at(1).contentCheck, strict.contentCheck);
    // A service without a content check loads with an inactive one.
    EXPECT_FALSE(loaded.targets[0].services.at(2).contentCheck.active());
    EXPECT_EQ(loaded.targets[0].actions, web.actions);
    // A service in the top-level list keeps its content check too, not only services inside
    // targets.
    EXPECT_EQ(loaded.services.at(0).contentCheck, page.contentCheck);
}
