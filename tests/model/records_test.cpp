#include "model/protocol.h"
#include "model/scan_result.h"
#include "model/service_catalogue.h"
#include "model/target.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Protocol, TextFormsRoundTrip)
{
    for (auto p : {Protocol::ICMP, Protocol::TCP, Protocol::UDP, Protocol::HTTP, Protocol::HTTPS})
        EXPECT_EQ(protocolFromString(toString(p)), p);
    EXPECT_EQ(toString(static_cast<Protocol>(9)), "Unknown");
}

TEST(Protocol, RejectsAnythingButTheFiveExactNames)
{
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
    EXPECT_EQ(t.effectiveExpectedStatus(probe), 200);
    t.httpProbeOverrides["HTTP Probe"] = 301;
    EXPECT_EQ(t.effectiveExpectedStatus(probe), 301);
    t.httpProbeOverrides["HTTP Probe"] = -1;
    EXPECT_EQ(t.effectiveExpectedStatus(probe), 200);

    struct Case { int own; int expected; };
    for (auto c : {Case{0, 60}, Case{-5, 60}, Case{1, 1}, Case{300, 300}}) {
        t.scanPeriod = c.own;
        EXPECT_EQ(t.effectiveScanPeriod(60), c.expected) << c.own;
    }
}

TEST(ServiceCatalogue, DefaultEntries)
{
    auto cat = defaultServiceCatalogue();
    ASSERT_EQ(cat.size(), 16u);
    EXPECT_EQ(cat.front().name, "ICMP Ping");
    EXPECT_EQ(cat[7].name, "HTTP Probe");
    EXPECT_FALSE(cat[7].isDefault);
    EXPECT_EQ(cat.back().name, "IKEv2 NAT-T");
    EXPECT_EQ(cat.back().port, 4500);
    // "HTTP" over TCP and "HTTP Probe" over HTTP share port 80 but are different services.
    EXPECT_FALSE(cat[4].sameAs(cat[7]));
    for (const auto& s : cat) EXPECT_EQ(s.httpExpectedStatus, 200);
}

TEST(ScanResult, Defaults)
{
    ScanResult r;
    EXPECT_EQ(r.status, ProbeStatus::Error);
    EXPECT_EQ(r.latency_ms, -1);
    EXPECT_EQ(r.scanned_at, 0);
}
