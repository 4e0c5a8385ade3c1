// Path traces on the probe reactor through a chain of namespaces acting as
// routers (client, three routers, host): every kind of socket the program
// may get without root (ICMP datagram sockets, raw ones where allowed, UDP
// where ICMP echo sockets are forbidden), IPv4 and IPv6, and the faults a
// trace is for: a link that drops everything, a router that never answers.
#include "engine/path_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "engine/path_tracer.h"
#include "engine/probe_reactor.h"
#include "tests/support/net_namespace.h"
#include "tests/support/net_router_chain.h"

using namespace net_test;

namespace {

// The fault put on the chain before the trace: DropThirdLink calls chain.dropLink(3) and
// SilentSecondRouter calls chain.silenceRouter(2); None leaves the chain whole.
enum class Fault { None, DropThirdLink, SilentSecondRouter };
// What the client may open: PingSockets allows ping sockets in the client namespace, RawOnly
// forbids them but keeps the thread's raw privilege, and Neither forbids them and also drops net
// raw on the tracing thread, so those rows expect TraceMethod::Udp.
enum class Grant { PingSockets, RawOnly, Neither };

// One row of the table: the last four fields are what the trace must report. Hops
// 1..lastResponding are checked one by one, and those listed in silentHops must be silent instead
// of naming their hop address.
struct TraceCase {
    const char* name;
    bool ipv6;
    Grant grant;
    Fault fault;
    TraceMethod expectMethod;
    bool reached;
    int lastResponding;
    std::vector<int> silentHops;  ///< among 1..lastResponding
};

// Lets gtest print a case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const TraceCase& c) { return out << c.name; }

// Text attached to every failure in a case: probe count, duration count divided by 1000 and
// labelled ms, then one line per hop with its ttl, address or "*" when empty, received/sent and
// ICMP type/code.
std::string describe(const TraceResult& trace)
{
    std::string text = "probes " + std::to_string(trace.probes) + ", " +
                       std::to_string(trace.duration.count() / 1000) + " ms:";
    for (const TraceHop& hop : trace.hops)
        text += "\n  " + std::to_string(hop.ttl) + " " + (hop.address.empty() ? "*" : hop.address) + " " +
                std::to_string(hop.received) + "/" + std::to_string(hop.sent) + " type " +
                std::to_string(hop.icmpType) + "/" + std::to_string(hop.icmpCode);
    return text;
}

class PathTraceChainTest : public ::testing::TestWithParam<TraceCase> {
protected:
    void SetUp() override
    {
        // Skips every case, with the chain's own reason, where the namespaces cannot be built on
        // this machine.
        if (const std::string why = RouterChain::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
    }

    // Runs one trace from the client on a reactor made there, so that its
    // loop has the client's namespace and the thread's privileges.
    static TraceResult traceFromClient(const RouterChain& chain, const std::string& host, Grant grant)
    {
        TraceResult result;
        chain.inClient([&] {
            // The privilege must go before the reactor and tracer exist, so the tracer cannot open
            // a raw socket. An ASSERT here returns from the lambda only, not from the test.
            if (grant == Grant::Neither) {
                ASSERT_TRUE(dropNetRawForThisThread());
            }
            // The callback hands its result over through the promise; get() below blocks until the
            // tracer has called it.
            std::promise<TraceResult> answer;
            {
                // Reactor and tracer live in an inner scope so both are destroyed before inClient
                // returns.
                ProbeReactor reactor(nullptr, 16);
                PathTracer tracer(reactor);
                ASSERT_TRUE(tracer.trace(host, AF_UNSPEC, TraceReason::OnDemand,
                                         [&](TraceResult r) { answer.set_value(std::move(r)); }));
                result = answer.get_future().get();
            }
        });
        return result;
    }
};

TEST_P(PathTraceChainTest, NamesEveryHopThatAnswers)
{
    const TraceCase& c = GetParam();
    // A fresh chain for each case, so no fault or grant carries over to the next.
    RouterChain chain;
    ASSERT_TRUE(chain.allowPingSocketsInClient(c.grant == Grant::PingSockets));
    if (c.fault == Fault::DropThirdLink) {
        // Only routers 1 and 2 lie before the dropped link, so these rows expect lastResponding 2
        // and reached false.
        ASSERT_TRUE(chain.dropLink(3));
    }
    if (c.fault == Fault::SilentSecondRouter) {
        // Router 2 stays silent, yet the host behind it still answers: rows list {2} in silentHops
        // and still expect reached true with lastResponding 4.
        ASSERT_TRUE(chain.silenceRouter(2));
    }

    const TraceResult trace = traceFromClient(chain, RouterChain::hostAddress(c.ipv6), c.grant);

    // A trace error makes every other field meaningless, so the case stops here.
    ASSERT_TRUE(trace.error.empty()) << trace.error;
    SCOPED_TRACE(describe(trace));
    EXPECT_EQ(trace.method, c.expectMethod) << traceMethodName(trace.method);
    EXPECT_EQ(trace.reached, c.reached);
    EXPECT_EQ(trace.lastRespondingTtl, c.lastResponding);
    EXPECT_EQ(trace.lastRespondingAddress, RouterChain::hopAddress(c.lastResponding, c.ipv6));
    // hops is indexed by ttl - 1, so it must hold at least lastResponding entries.
    ASSERT_GE(static_cast<int>(trace.hops.size()), c.lastResponding);
    for (int hop = 1; hop <= c.lastResponding; ++hop) {
        const TraceHop& h = trace.hops[static_cast<std::size_t>(hop) - 1];
        EXPECT_EQ(h.ttl, hop);
        // Every TTL up to the last answer gets three probes, silent ones included.
        EXPECT_EQ(h.sent, 3) << "hop " << hop;
        const bool silent = std::find(c.silentHops.begin(), c.silentHops.end(), hop) != c.silentHops.end();
        if (silent) {
            EXPECT_TRUE(h.silent()) << "hop " << hop << " answered from " << h.address;
            continue;
        }
        EXPECT_EQ(h.address, RouterChain::hopAddress(hop, c.ipv6)) << "hop " << hop;
        // A host rate-limits its "port unreachable" (over IPv6 about one in
        // 60 ms towards a default route): a UDP trace may miss one of them.
        if (c.expectMethod == TraceMethod::Udp && hop == RouterChain::kHops) {
            EXPECT_GE(h.received, 1);
        } else {
            EXPECT_EQ(h.received, 3) << "hop " << hop;
        }
        // The timing triple must be ordered for every answering hop.
        EXPECT_LE(h.minUs, h.avgUs);
        EXPECT_LE(h.avgUs, h.maxUs);
        // Only the host's hop is flagged as the destination; routers are not.
        EXPECT_EQ(h.destination, hop == RouterChain::kHops);
    }
    // A trace that reaches the host stops there without probing further TTLs.
    if (c.reached) {
        EXPECT_EQ(trace.hops.size(), static_cast<std::size_t>(RouterChain::kHops)) << "probed beyond the host";
    } else {
        // Stopped after five silent limits in a row past the last answer.
        EXPECT_EQ(trace.hops.size(), static_cast<std::size_t>(c.lastResponding + 5));
        // Index i holds TTL i + 1, which the failure message prints.
        for (std::size_t i = static_cast<std::size_t>(c.lastResponding); i < trace.hops.size(); ++i)
            EXPECT_TRUE(trace.hops[i].silent()) << "limit " << i + 1;
    }
    // Bounds the whole trace's cost in every case, including those that run out five silent TTLs.
    EXPECT_LE(trace.probes, 90);
    EXPECT_LE(trace.duration, std::chrono::milliseconds(5500));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Chain, PathTraceChainTest, ::testing::Values(
    TraceCase{"DatagramReachesHost", false, Grant::PingSockets, Fault::None, TraceMethod::IcmpDatagram, true, 4, {}},
    TraceCase{"DatagramReachesHost6", true, Grant::PingSockets, Fault::None, TraceMethod::IcmpDatagram, true, 4, {}},
    TraceCase{"DatagramStopsBeforeDroppingLink", false, Grant::PingSockets, Fault::DropThirdLink,
              TraceMethod::IcmpDatagram, false, 2, {}},
    TraceCase{"DatagramStopsBeforeDroppingLink6", true, Grant::PingSockets, Fault::DropThirdLink,
              TraceMethod::IcmpDatagram, false, 2, {}},
    TraceCase{"DatagramSilentRouter", false, Grant::PingSockets, Fault::SilentSecondRouter,
              TraceMethod::IcmpDatagram, true, 4, {2}},
    TraceCase{"DatagramSilentRouter6", true, Grant::PingSockets, Fault::SilentSecondRouter,
              TraceMethod::IcmpDatagram, true, 4, {2}},
    TraceCase{"RawReachesHost", false, Grant::RawOnly, Fault::None, TraceMethod::IcmpRaw, true, 4, {}},
    TraceCase{"RawReachesHost6", true, Grant::RawOnly, Fault::None, TraceMethod::IcmpRaw, true, 4, {}},
    TraceCase{"RawStopsBeforeDroppingLink", false, Grant::RawOnly, Fault::DropThirdLink, TraceMethod::IcmpRaw,
              false, 2, {}},
    TraceCase{"RawSilentRouter6", true, Grant::RawOnly, Fault::SilentSecondRouter, TraceMethod::IcmpRaw, true, 4,
              {2}},
    TraceCase{"UdpReachesHost", false, Grant::Neither, Fault::None, TraceMethod::Udp, true, 4, {}},
    TraceCase{"UdpReachesHost6", true, Grant::Neither, Fault::None, TraceMethod::Udp, true, 4, {}},
    TraceCase{"UdpStopsBeforeDroppingLink", false, Grant::Neither, Fault::DropThirdLink, TraceMethod::Udp, false, 2,
              {}},
    TraceCase{"UdpSilentRouter", false, Grant::Neither, Fault::SilentSecondRouter, TraceMethod::Udp, true, 4, {2}}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
