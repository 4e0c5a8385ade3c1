// The event loop's resolver on its own, driven by a small poll() loop of the
// test's, against the test's name server given to c-ares explicitly: what a
// failed lookup leaves behind, where each kind of name is asked, and what a
// lookup given up on leaves for the next check.
#include "engine/loop_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netdb.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"
#include "tests/support/temp_dir.h"

using namespace net_test;
using namespace std::chrono_literals;

namespace {

std::string textOf(const std::optional<SocketAddress>& address)
{
    return address ? socketAddressText(*address) : std::string("(none)");
}

// Stands in for the system's getaddrinfo: knows the names it is given, counts the calls.
class FakeSystemResolver {
public:
    BoundedResolver::Lookup lookup()
    {
        return [this](const std::string& host, int, int) -> std::optional<SocketAddress> {
            std::lock_guard lock(mutex_);
            asked_.push_back(host);
            if (known_.count(host) == 0)
                return std::nullopt;
            SocketAddress a;
            auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, "192.0.2.7", &in->sin_addr);
            a.length = sizeof(sockaddr_in);
            return a;
        };
    }
    void know(const std::string& host) { known_.insert(host); }
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> known_;
    std::vector<std::string> asked_;
};

// A LoopResolver on the test's thread with a poll() loop of its own.
class TestLoop {
public:
    TestLoop(const DnsSettings& settings, const NameCacheLimits& limits, BoundedResolver& fallback)
        : resolver_(LoopResolver::Hooks{[this](int fd, bool r, bool w) {
                                            if (r || w)
                                                fds_[fd] = static_cast<short>((r ? POLLIN : 0) | (w ? POLLOUT : 0));
                                            else
                                                fds_.erase(fd);
                                        },
                                        [this](std::function<void()> task) {
                                            std::lock_guard lock(mutex_);
                                            posted_.push_back(std::move(task));
                                        }},
                    settings, limits, &fallback)
    {
    }

    LoopResolver& resolver() { return resolver_; }

    /// Resolves host and runs the loop until the answer comes; whether it came at once too.
    std::optional<SocketAddress> resolve(const std::string& host, bool* immediate = nullptr)
    {
        bool answered = false;
        std::optional<SocketAddress> result;
        auto started = resolver_.resolve(host, 80, AF_INET, SOCK_STREAM, [&](std::optional<SocketAddress> a) {
            answered = true;
            result = std::move(a);
        });
        if (immediate)
            *immediate = started.immediate;
        if (started.immediate)
            return started.address;
        runUntil([&] { return answered; });
        return result;
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex_);
                tasks.swap(posted_);
            }
            for (auto& task : tasks)
                task();
            std::vector<pollfd> polled;
            for (const auto& [fd, events] : fds_)
                polled.push_back(pollfd{fd, events, 0});
            ::poll(polled.data(), polled.size(), 5);
            for (const pollfd& p : polled)
                if (p.revents != 0)
                    resolver_.onSocket(p.fd, (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0,
                                       (p.revents & POLLOUT) != 0);
            if (const auto due = resolver_.nextTimeout(); due && *due <= std::chrono::steady_clock::now())
                resolver_.onTimeouts();
        }
        return true;
    }

private:
    std::map<int, short> fds_;
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
    LoopResolver resolver_;
};

class LoopResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = TestDnsServer::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        network_ = std::make_unique<TestNetwork>();
        dns_ = std::make_unique<TestDnsServer>(*network_);
        dns_->setZoneDelay("dead.test", -1ms);
        dns_->setZoneDelay("slow.test", 300ms);
        dns_->setZoneDelay("fast.test", 0ms);
        dns_->setZoneMissing("gone.test");
        dns_->setZoneDelay("local", 0ms);
        settings_.servers = TestDnsServer::systemNameServer() + ":53";
        settings_.tryTimeout = 100ms;
        settings_.tries = 1;
    }

    std::unique_ptr<TestNetwork> network_;
    std::unique_ptr<TestDnsServer> dns_;
    DnsSettings settings_;
    FakeSystemResolver system_;
    BoundedResolver fallback_{system_.lookup(), ResolverLimits{}};
};

}  // namespace

// A name of a dead zone fails once its tries are over; for a while after,
// it fails at once without a query, then it is asked again.
TEST_F(LoopResolverTest, FailureOfADeadZoneIsRememberedForAWhile)
{
    NameCacheLimits limits;
    limits.failureLifetime = 1500ms;
    network_->inClient([&] {
        TestLoop loop(settings_, limits, fallback_);
        bool immediate = true;
        EXPECT_FALSE(loop.resolve("a.dead.test", &immediate));
        EXPECT_FALSE(immediate);
        const int asked = dns_->queriesFor("dead.test");
        EXPECT_GE(asked, 1);

        EXPECT_FALSE(loop.resolve("a.dead.test", &immediate));
        EXPECT_TRUE(immediate) << "remembered";
        EXPECT_EQ(dns_->queriesFor("dead.test"), asked);
        EXPECT_TRUE(system_.asked().empty()) << "a silent server is no reason to ask the system's resolver";

        std::this_thread::sleep_for(1600ms);
        EXPECT_FALSE(loop.resolve("a.dead.test", &immediate));
        EXPECT_FALSE(immediate) << "forgotten after a while";
        EXPECT_GT(dns_->queriesFor("dead.test"), asked);
    });
}

// Where each kind of name is asked: DNS first; the system's resolver for
// what DNS does not know, and straight away for mDNS names.
TEST_F(LoopResolverTest, NamesDnsCannotAnswerGoToTheSystemsResolver)
{
    system_.know("only-elsewhere.gone.test");
    system_.know("printer.local");
    network_->inClient([&] {
        TestLoop loop(settings_, NameCacheLimits{}, fallback_);
        EXPECT_EQ(textOf(loop.resolve("www.fast.test")), TestDnsServer::kAnswer);
        EXPECT_TRUE(system_.asked().empty());

        EXPECT_EQ(textOf(loop.resolve("only-elsewhere.gone.test")), "192.0.2.7");
        EXPECT_GE(dns_->queriesFor("gone.test"), 1) << "DNS was asked first";

        EXPECT_EQ(textOf(loop.resolve("printer.local")), "192.0.2.7");
        EXPECT_EQ(dns_->queriesFor("local"), 0) << "mDNS names are not sent to the name server";

        EXPECT_FALSE(loop.resolve("nowhere.gone.test"));
        EXPECT_EQ(system_.asked(),
                  (std::vector<std::string>{"only-elsewhere.gone.test", "printer.local", "nowhere.gone.test"}));
    });
}

// A check that gives up on a slow name leaves the lookup running; its answer
// serves the next check at once. Other checks of the name join the lookup.
TEST_F(LoopResolverTest, AnswerGivenUpOnServesTheNextCheck)
{
    settings_.tryTimeout = 2s;  // longer than the zone's 300 ms
    network_->inClient([&] {
        TestLoop loop(settings_, NameCacheLimits{}, fallback_);
        LoopResolver& resolver = loop.resolver();
        int answers = 0;
        const auto first = resolver.resolve("late.slow.test", 80, AF_INET, SOCK_STREAM,
                                            [&](std::optional<SocketAddress>) { ++answers; });
        ASSERT_FALSE(first.immediate);
        const auto second = resolver.resolve("late.slow.test", 443, AF_INET, SOCK_STREAM,
                                             [&](std::optional<SocketAddress>) { ++answers; });
        ASSERT_FALSE(second.immediate);
        EXPECT_EQ(resolver.lookupsRunning(), 1u);
        resolver.giveUp(first.id);
        resolver.giveUp(second.id);
        ASSERT_TRUE(loop.runUntil([&] { return resolver.lookupsRunning() == 0; }));
        EXPECT_EQ(answers, 0);
        bool immediate = false;
        EXPECT_EQ(textOf(loop.resolve("late.slow.test", &immediate)), TestDnsServer::kAnswer);
        EXPECT_TRUE(immediate);
        EXPECT_EQ(dns_->queriesFor("slow.test"), 1);
    });
}

// A name with addresses of both families gives the address the system's
// getaddrinfo would put first, for any family and for each one pinned; with
// and without a route for IPv6. Names from a hosts file of the test's own.
TEST_F(LoopResolverTest, FirstAddressIsTheOneTheSystemWouldGive)
{
    testsupport::TempDir dir;
    const std::string hosts = dir.path() + "/hosts";
    std::ofstream(hosts) << "fd77::2 dual.test\n10.77.0.2 dual.test\n::1 loop.test\n127.0.0.1 loop.test\n";
    const auto system = [](const std::string& host, int family) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = family == AF_UNSPEC ? AI_ADDRCONFIG : 0;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
            return std::string("(none)");
        SocketAddress a;
        std::memcpy(&a.storage, list->ai_addr, list->ai_addrlen);
        a.length = list->ai_addrlen;
        freeaddrinfo(list);
        return socketAddressText(a);
    };
    for (const bool withIpv6 : {false, true}) {
        if (withIpv6) {
            ASSERT_TRUE(network_->addIpv6());
        }
        network_->inClient([&] {
            ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
            ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
            ASSERT_EQ(::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
            TestLoop loop(settings_, NameCacheLimits{}, fallback_);
            for (const char* name : {"dual.test", "loop.test"}) {
                for (const int family : {AF_UNSPEC, AF_INET, AF_INET6}) {
                    SCOPED_TRACE(std::string(name) + " family " + std::to_string(family) +
                                 (withIpv6 ? " with IPv6" : " without IPv6"));
                    bool answered = false;
                    std::optional<SocketAddress> result;
                    auto started = loop.resolver().resolve(name, 80, family, SOCK_STREAM,
                                                           [&](std::optional<SocketAddress> a) {
                                                               answered = true;
                                                               result = std::move(a);
                                                           });
                    if (started.immediate)
                        result = started.address;
                    else
                        ASSERT_TRUE(loop.runUntil([&] { return answered; }));
                    EXPECT_EQ(textOf(result), system(name, family));
                }
            }
        });
    }
}

// Names for the system's resolver wait for one of its few threads. Checks
// that gave up meanwhile do not take their lookups with them: every name is
// still asked, and its answer serves the next check at once rather than
// reading as a failure of the name.
TEST_F(LoopResolverTest, WaitingForALookupThreadIsNotAFailedLookup)
{
    for (const char* name : {"a.local", "b.local", "c.local"})
        system_.know(name);
    ResolverLimits oneAtATime;
    oneAtATime.maxLookups = 1;
    BoundedResolver slowPool(
        [this](const std::string& host, int family, int type) {
            std::this_thread::sleep_for(100ms);
            return system_.lookup()(host, family, type);
        },
        oneAtATime);
    network_->inClient([&] {
        TestLoop loop(settings_, NameCacheLimits{}, slowPool);
        LoopResolver& resolver = loop.resolver();
        for (const char* name : {"a.local", "b.local", "c.local"}) {
            const auto started = resolver.resolve(name, 80, AF_INET, SOCK_STREAM, [](std::optional<SocketAddress>) {
                ADD_FAILURE() << "answered after giving up";
            });
            ASSERT_FALSE(started.immediate);
            resolver.giveUp(started.id);
        }
        ASSERT_TRUE(loop.runUntil([&] { return resolver.lookupsRunning() == 0; }));
        for (const char* name : {"a.local", "b.local", "c.local"}) {
            bool immediate = false;
            EXPECT_EQ(textOf(loop.resolve(name, &immediate)), "192.0.2.7") << name;
            EXPECT_TRUE(immediate) << name;
        }
        EXPECT_EQ(system_.asked().size(), 3u);
    });
}
