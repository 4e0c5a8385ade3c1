// The stock kernel's receive buffer limit (net.core.rmem_max 212,992) for a
// whole run of the engine suite: TV_TEST_RECEIVE_BUFFER_CEILING=<bytes> sets
// the echo hub's ceiling before the first test, as a process without
// CAP_NET_ADMIN on such a kernel has it (ctest entry
// engine.under_stock_receive_buffer). This machine's own limit is far larger,
// and a network namespace cannot lower it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/icmp_echo_hub.h"

namespace {

constexpr const char* kVariable = "TV_TEST_RECEIVE_BUFFER_CEILING";

int ceilingOfThisRun()
{
    const char* text = std::getenv(kVariable);
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    const long bytes = std::strtol(text, &end, 10);
    if (*end != '\0' || bytes <= 0 || bytes > (1L << 30)) {
        std::fprintf(stderr, "%s=%s is not a size in bytes\n", kVariable, text);
        std::abort();
    }
    return static_cast<int>(bytes);
}

// Before main(): every test of the run, whichever comes first, sees it.
const int kRunCeiling = [] {
    const int bytes = ceilingOfThisRun();
    if (bytes > 0)
        IcmpEchoHub::setReceiveBufferCeiling(bytes);
    return bytes;
}();

}  // namespace

// The kernel doubles what it grants (for its bookkeeping): a hub opened under
// the ceiling holds no more than twice it, however much it asks for.
TEST(ReceiveBufferCeiling, AHubOpenedUnderItGetsNoMoreThanTheStockKernelGrants)
{
    constexpr int kStock = 212992;
    EXPECT_EQ(IcmpEchoHub::receiveBufferCeiling(), kRunCeiling) << "a test left its own ceiling behind";
    const int ceiling = kRunCeiling > 0 ? kRunCeiling : kStock;
    IcmpEchoHub::setReceiveBufferCeiling(ceiling);
    IcmpEchoHub hub;
    const bool opened = hub.open(AF_INET);
    IcmpEchoHub::setReceiveBufferCeiling(kRunCeiling);
    if (!opened)
        GTEST_SKIP() << "no ICMP socket for this process";
    int granted = 0;
    socklen_t length = sizeof granted;
    ASSERT_EQ(::getsockopt(hub.fd(AF_INET), SOL_SOCKET, SO_RCVBUF, &granted, &length), 0);
    EXPECT_LE(granted, 2 * ceiling);
    EXPECT_GT(granted, 0);
}
