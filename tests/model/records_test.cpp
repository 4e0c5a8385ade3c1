/*
 * Checks the model's plain records and helpers. These are protocol names and their strict parsing,
 * a target's effective expected HTTP status, scan period and probe address, and the built-in
 * service catalogue. They also include identity rules for services and targets, scan result
 * defaults, host-address text forms, address families and the slow-answer rule. Each test builds
 * values directly and calls the function under test, with no state shared between tests.
 */
#include "model/host_address.h"
#include "model/protocol.h"
#include "model/scan_result.h"
#include "model/service_catalogue.h"
#include "model/target.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(Protocol, TextFormsRoundTrip)
{
    for (auto p : {Protocol::ICMP, Protocol::TCP, Protocol::UDP, Protocol::HTTP, Protocol::HTTPS})
        EXPECT_EQ(protocolFromString(toString(p)), p);
    // An out-of-range value prints as "Unknown", which the next test shows is not accepted back.
    EXPECT_EQ(toString(static_cast<Protocol>(9)), "Unknown");
}

TEST(Protocol, RejectsAnythingButTheFiveExactNames)
{
    // Parsing is exact: a different case, surrounding spaces, an empty string and "Unknown" are
    // all refused. The message carries the input verbatim after a fixed prefix.
    for (const char* bad : {"https", "Unknown", " TCP", "TCP ", "", "udp"}) {
        try {
            protocolFromString(bad);
            FAIL() << "accepted '" << bad << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid protocol string: ") + bad);
        }
    }
}

TEST(Target, EffectiveExpectedStatusAndPeriod)
{
    Target t;
    Service probe("HTTP Probe", Protocol::HTTP, 80);
    // With no override, the service's own status of 200 applies. An override of 301 replaces it,
    // while an override of -1 falls back to 200.
    EXPECT_EQ(t.effectiveExpectedStatus(probe), 200);
    t.httpProbeOverrides["HTTP Probe"] = 301;
    EXPECT_EQ(t.effectiveExpectedStatus(probe), 301);
    t.httpProbeOverrides["HTTP Probe"] = -1;
    EXPECT_EQ(t.effectiveExpectedStatus(probe), 200);

    struct Case { int own; int expected; };
    // A period of zero or below falls back to the given default of 60; any positive value, even 1,
    // is kept.
    for (auto c : {Case{0, 60}, Case{-5, 60}, Case{1, 1}, Case{300, 300}}) {
        t.scanPeriod = c.own;
        EXPECT_EQ(t.effectiveScanPeriod(60), c.expected) << c.own;
    }
}

TEST(Target, ProbeAddressIsTheHostNameElseTheAddress)
{
    Target t;
    t.ipAddress = "10.9.8.7";
    // The host name wins once it is set; until then the IP address is used.
    EXPECT_EQ(t.probeAddress(), "10.9.8.7");
    t.hostname = "web.test";
    EXPECT_EQ(t.probeAddress(), "web.test");
}

TEST(ServiceCatalogue, DefaultEntries)
{
    struct Row { const char* name; Protocol protocol; std::uint16_t port; bool isDefault; };
    const std::vector<Row> expected = {
        {"ICMP Ping", Protocol::ICMP, 0, true},     {"FTP", Protocol::TCP, 21, true},
        {"SSH", Protocol::TCP, 22, true},           {"SMTP", Protocol::TCP, 25, true},
        {"HTTP", Protocol::TCP, 80, true},          {"POP3", Protocol::TCP, 110, true},
        {"HTTPS", Protocol::TCP, 443, true},        {"HTTP Probe", Protocol::HTTP, 80, false},
        {"HTTPS Probe", Protocol::HTTPS, 443, false}, {"DNS", Protocol::UDP, 53, true},
        {"NTP", Protocol::UDP, 123, true},          {"SNMP", Protocol::UDP, 161, true},
        {"SNMP Trap", Protocol::UDP, 162, true},    {"IKEv2/IPSec", Protocol::UDP, 500, true},
        {"OpenVPN", Protocol::UDP, 1194, true},     {"IKEv2 NAT-T", Protocol::UDP, 4500, true},
    };
    // Entries are compared by index, so order matters. Each entry is also compared with every
    // earlier one, so no two may share protocol and port.
    const auto cat = defaultServiceCatalogue();
    ASSERT_EQ(cat.size(), expected.size());
    for (std::size_t i = 0; i < cat.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(cat[i].name, expected[i].name);
        EXPECT_EQ(cat[i].protocol, expected[i].protocol);
        EXPECT_EQ(cat[i].port, expected[i].port);
        EXPECT_EQ(cat[i].isDefault, expected[i].isDefault);
        EXPECT_EQ(cat[i].httpExpectedStatus, 200);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(cat[i].sameAs(cat[j])) << "duplicate of " << cat[j].name;
    }
    // "HTTP" over TCP and "HTTP Probe" over HTTP share port 80 but are different services.
    EXPECT_FALSE(cat[4].sameAs(cat[7]));
}

TEST(Identity, ServicesByProtocolAndPortTargetsByExactHostname)
{
    // Services count as the same by protocol and port alone, ignoring name, default flag and
    // expected status. Targets compare host names with case.
    EXPECT_TRUE(Service("A", Protocol::TCP, 22, true, 200).sameAs(Service("B", Protocol::TCP, 22, false, 404)));
    EXPECT_FALSE(Service("A", Protocol::TCP, 22).sameAs(Service("A", Protocol::UDP, 22)));
    Target upper, lower;
    upper.hostname = "Router";
    lower.hostname = "router";
    EXPECT_FALSE(upper.sameAs(lower));
    lower.hostname = "Router";
    EXPECT_TRUE(upper.sameAs(lower));
}

TEST(ScanResult, Defaults)
{
    ScanResult r;
    EXPECT_EQ(r.status, ProbeStatus::Error);
    EXPECT_EQ(r.latency_ms, -1);
    EXPECT_EQ(r.scanned_at, 0);
}

TEST(HostAddress, PlainAndBracketedForms)
{
    struct Case {
        const char* typed;
        const char* plain;
        const char* bracketed;
    };
    // Only IPv6 literals, zone suffix included, lose or gain brackets. Names, IPv4 addresses,
    // empty or unbalanced brackets and a zone with no name stay as typed, apart from trimmed
    // surrounding whitespace.
    for (const Case& c : {Case{"::1", "::1", "[::1]"}, Case{"[::1]", "::1", "[::1]"},
                          Case{"  [2001:db8::7]\t", "2001:db8::7", "[2001:db8::7]"},
                          Case{"[fe80::1%eth0]", "fe80::1%eth0", "[fe80::1%eth0]"},
                          Case{"10.0.0.1", "10.0.0.1", "10.0.0.1"}, Case{"router.lan", "router.lan", "router.lan"},
                          Case{"[router.lan]", "[router.lan]", "[router.lan]"},  // not an address: left alone
                          Case{"[10.0.0.1]", "[10.0.0.1]", "[10.0.0.1]"}, Case{"[]", "[]", "[]"},
                          Case{"[::1", "[::1", "[::1"}, Case{"fe80::1%", "fe80::1%", "fe80::1%"}}) {
        const std::string plain = plainHostText(c.typed);
        EXPECT_EQ(plain, c.plain) << c.typed;
        EXPECT_EQ(bracketedHostText(plain), c.bracketed) << c.typed;
    }
    EXPECT_TRUE(isAddressLiteral("192.0.2.1"));
    EXPECT_TRUE(isAddressLiteral("2001:db8::1"));
    // A bracketed form is not itself an address literal.
    EXPECT_FALSE(isAddressLiteral("[2001:db8::1]"));
    EXPECT_FALSE(isAddressLiteral("host"));
}

TEST(HostAddress, FamilyNamesAndStoredNumbers)
{
    for (const AddressFamily f : {AddressFamily::Any, AddressFamily::IPv4, AddressFamily::IPv6}) {
        EXPECT_EQ(addressFamilyFromString(toString(f)), f);
        // The stored number is the enum's own value, and 3 and -1 both read as Any. The accepted
        // text is whatever toString gives, and "IPv4" is not it.
        EXPECT_EQ(addressFamilyFromInt(static_cast<std::int64_t>(f)), f);
    }
    EXPECT_FALSE(addressFamilyFromString("IPv4"));
    EXPECT_FALSE(addressFamilyFromString(""));
    EXPECT_EQ(addressFamilyFromInt(3), AddressFamily::Any);
    EXPECT_EQ(addressFamilyFromInt(-1), AddressFamily::Any);
}

TEST(SlowOutcome, OnlyAvailableAnswersAboveTheThresholdAreSlow)
{
    struct Row {
        ProbeStatus status;
        std::int64_t latency, threshold;
        bool slow;
    };
    // An outcome is slow only if it is Available with a latency strictly above a positive
    // threshold. Equal latency, a threshold of 0 or -3, a latency of -1 and any other status are
    // never slow.
    for (const Row& r : {Row{ProbeStatus::Available, 101, 100, true}, Row{ProbeStatus::Available, 100, 100, false},
                         Row{ProbeStatus::Available, 5000, 0, false}, Row{ProbeStatus::Available, -1, 100, false},
                         Row{ProbeStatus::Timeout, 5000, 100, false}, Row{ProbeStatus::Error, 900, 100, false},
                         Row{ProbeStatus::Available, 900, -3, false}})
        EXPECT_EQ(isSlowOutcome(r.status, r.latency, r.threshold), r.slow)
            << static_cast<int>(r.status) << " " << r.latency << " " << r.threshold;
}
