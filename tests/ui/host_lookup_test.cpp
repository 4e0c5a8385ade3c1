/*
 * Checks that a hostname lookup reports its state through state() and address(), that literal
 * addresses come back unchanged, and that a lookup with a zero deadline fails at once.
 */
#include "ui/host_lookup.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Polls every 5 ms while the lookup is running; it has no limit of its own and depends on the
// deadline each lookup was given.
HostLookup::State settle(const HostLookup& lookup)
{
    while (lookup.state() == HostLookup::State::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return lookup.state();
}

TEST(HostLookup, AddressesResolveToThemselves)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        // Both IPv4 and IPv6 loopback literals must resolve, each to the same text it was given.
        HostLookup lookup(host, std::chrono::seconds(5));
        EXPECT_EQ(settle(lookup), HostLookup::State::Resolved) << host;
        EXPECT_EQ(lookup.address(), host);
    }
}

TEST(HostLookup, GivesUpAtItsDeadlineWithoutWaitingForTheResolver)
{
    // However long the system resolver takes, the answer is there at once.
    const auto start = std::chrono::steady_clock::now();
    // With a deadline of zero the state is already Failed right after construction, with no
    // settle() wait, and the address is empty.
    HostLookup lookup("no-such-host.tellurivane.invalid", std::chrono::milliseconds(0));
    EXPECT_EQ(lookup.state(), HostLookup::State::Failed);
    EXPECT_EQ(lookup.address(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

} // namespace
