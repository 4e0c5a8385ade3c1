// tellurivane-check --trace through the chain of router namespaces: the text
// a person reads and the JSON a script reads both name every hop.
#include "app/check/trace_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/net_router_chain.h"

using namespace net_test;

namespace {

// Every test is skipped, with the reason, when the router chain can't be set up on this machine.
class TraceCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = RouterChain::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
    }

    // Runs runTraceCheck on the client side of the chain and copies both streams out through the
    // references. status stays -1 if the callable never runs.
    int run(const RouterChain& chain, const std::string& host, bool json, std::string& out, std::string& err)
    {
        int status = -1;
        chain.inClient([&] {
            CheckOptions options;
            options.traceHost = host;
            options.json = json;
            std::ostringstream o, e;
            status = runTraceCheck(options, o, e);
            out = o.str();
            err = e.str();
        });
        return status;
    }
};

// The trace must reach hostAddress in four hops and print each hop's address. In the JSON, hops
// are counted from zero, so hops[1] is hop 2 and hops[3], the last, is marked as the destination.
TEST_F(TraceCheckTest, TextNamesEveryHopAndJsonTheSame)
{
    RouterChain chain;
    ASSERT_TRUE(chain.allowPingSocketsInClient(true));
    std::string out, err;
    EXPECT_EQ(run(chain, RouterChain::hostAddress(), false, out, err), 0) << err;
    EXPECT_NE(out.find("reached in 4 hops"), std::string::npos) << out;
    for (int hop = 1; hop <= RouterChain::kHops; ++hop)
        EXPECT_NE(out.find(RouterChain::hopAddress(hop)), std::string::npos) << out;

    EXPECT_EQ(run(chain, RouterChain::hostAddress(), true, out, err), 0) << err;
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["reached"], true);
    EXPECT_EQ(j["method"], "icmp-datagram");
    ASSERT_EQ(j["hops"].size(), 4u);
    EXPECT_EQ(j["hops"][1]["address"], RouterChain::hopAddress(2));
    EXPECT_EQ(j["hops"][3]["destination"], true);
}

TEST_F(TraceCheckTest, APathThatEndsEarlyExitsOneAndSaysWhere)
{
    RouterChain chain;
    ASSERT_TRUE(chain.allowPingSocketsInClient(true));
    // With link 3 dropped, the trace stops after hop 2. The check exits with 1 and names the last
    // hop that answered.
    ASSERT_TRUE(chain.dropLink(3));
    std::string out, err;
    EXPECT_EQ(run(chain, RouterChain::hostAddress(), false, out, err), 1);
    EXPECT_NE(out.find("stops after hop 2 (" + RouterChain::hopAddress(2) + ")"), std::string::npos) << out;
}

}  // namespace
