// Name lookups that must not hold a check past its deadline, nor pile up
// threads when the name server is slow or silent.
#include "engine/bounded_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/engine/scan_scheduler_test_support.h"
#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"

using namespace net_test;
using namespace std::chrono_literals;

namespace {

std::string addressText(const SocketAddress& address)
{
    char text[INET_ADDRSTRLEN] = "";
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address.storage);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

std::uint16_t portOf(const SocketAddress& address)
{
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port);
}

SocketAddress ipv4(const char* text)
{
    SocketAddress a;
    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, text, &in->sin_addr);
    a.length = sizeof(sockaddr_in);
    return a;
}

// A name server the test controls: lookups wait until it opens, and then
// answer 192.0.2.<n> for the n-th name asked, or nothing for names the test
// made fail. It counts what runs at once.
class FakeNameServer {
public:
    BoundedResolver::Lookup lookup()
    {
        return [this](const std::string& host, int, int) -> std::optional<SocketAddress> {
            std::unique_lock lock(mutex_);
            ++calls_;
            const int mine = ++running_[host];
            maxPerName_ = std::max(maxPerName_, mine);
            ++runningTotal_;
            maxTotal_ = std::max(maxTotal_, runningTotal_);
            opened_.wait(lock, [&] { return open_; });
            --running_[host];
            --runningTotal_;
            if (failing_.count(host) != 0)
                return std::nullopt;
            return ipv4(("192.0.2." + std::to_string(1 + calls_ % 200)).c_str());
        };
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void fail(const std::string& host)
    {
        std::lock_guard lock(mutex_);
        failing_.insert(host);
    }
    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int maxPerName() const
    {
        std::lock_guard lock(mutex_);
        return maxPerName_;
    }
    int maxTotal() const
    {
        std::lock_guard lock(mutex_);
        return maxTotal_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int calls_ = 0;
    std::map<std::string, int> running_;
    int runningTotal_ = 0;
    int maxPerName_ = 0;
    int maxTotal_ = 0;
    std::set<std::string> failing_;
};

ResolverLimits limits(std::size_t maxLookups, std::chrono::milliseconds lifetime = 10min,
                      std::chrono::milliseconds refreshAfter = 10min)
{
    ResolverLimits l;
    l.maxLookups = maxLookups;
    l.lateAnswerLifetime = lifetime;
    l.refreshAfter = refreshAfter;
    return l;
}

bool allLookupsEnded(const BoundedResolver& resolver)
{
    return sched_test::eventually([&] { return resolver.lookupsRunning() == 0; });
}

// The system resolver inside a test namespace, asking a name server the test runs.
class ResolverNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = TestDnsServer::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        network_ = std::make_unique<TestNetwork>();
        dns_ = std::make_unique<TestDnsServer>(*network_);
    }

    std::unique_ptr<TestNetwork> network_;
    std::unique_ptr<TestDnsServer> dns_;
};

}  // namespace

TEST(BoundedResolver, OneLookupPerNameAndACapOnAll)
{
    FakeNameServer server;
    BoundedResolver resolver(server.lookup(), limits(4));
    std::vector<std::thread> checks;
    for (int t = 0; t < 8; ++t)
        checks.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                EXPECT_FALSE(resolver.resolve("n" + std::to_string((t + i) % 10), 80, AF_INET, SOCK_STREAM,
                                              Deadline(2)));
        });
    for (auto& c : checks)
        c.join();
    EXPECT_EQ(resolver.lookupsRunning(), 4u) << "the slots stay taken by the silent lookups";
    EXPECT_EQ(server.maxPerName(), 1);
    EXPECT_LE(server.maxTotal(), 4);
    server.open();
    EXPECT_TRUE(allLookupsEnded(resolver));
}

TEST(BoundedResolver, LateAnswerServesTheNextChecksAndIsRenewedAsItAges)
{
    FakeNameServer server;
    BoundedResolver resolver(server.lookup(), limits(4));
    EXPECT_FALSE(resolver.resolve("slow", 80, AF_INET, SOCK_STREAM, Deadline(5))) << "gave up at the deadline";
    server.open();
    ASSERT_TRUE(allLookupsEnded(resolver));
    for (std::uint16_t port : {80, 443}) {
        const auto address = resolver.resolve("slow", port, AF_INET, SOCK_STREAM, Deadline(5));
        ASSERT_TRUE(address);
        EXPECT_EQ(portOf(*address), port);
    }
    EXPECT_EQ(server.calls(), 1) << "served from the late answer";

    // An aged late answer is still used, and renewed behind the check's back.
    FakeNameServer renewing;
    BoundedResolver aging(renewing.lookup(), limits(4, 10min, 0ms));
    EXPECT_FALSE(aging.resolve("slow", 80, AF_INET, SOCK_STREAM, Deadline(5)));
    renewing.open();
    ASSERT_TRUE(allLookupsEnded(aging));
    renewing.close();
    const auto first = aging.resolve("slow", 80, AF_INET, SOCK_STREAM, Deadline(5));
    ASSERT_TRUE(first);
    EXPECT_EQ(addressText(*first), "192.0.2.2");
    EXPECT_TRUE(sched_test::eventually([&] { return renewing.calls() == 2; })) << "renewal started";
    renewing.open();
    ASSERT_TRUE(allLookupsEnded(aging));
    const auto renewed = aging.resolve("slow", 80, AF_INET, SOCK_STREAM, Deadline(5));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(addressText(*renewed), "192.0.2.3");
    EXPECT_TRUE(allLookupsEnded(aging)) << "the next renewal, before the server goes away";
}

TEST(BoundedResolver, OnlyLateSuccessesAreKeptAndOnlyForAWhile)
{
    struct Case {
        const char* what;
        bool late;
        bool fails;
        std::chrono::milliseconds lifetime;
        int callsAfterSecondCheck;
    };
    const Case cases[] = {
        {"an answer in time is not kept", false, false, 10min, 2},
        {"a late failure is not kept", true, true, 10min, 2},
        {"a late answer past its lifetime is not used", true, false, 1ms, 2},
        {"a late answer is kept", true, false, 10min, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNameServer server;
        if (c.fails)
            server.fail("h");
        if (!c.late)
            server.open();
        BoundedResolver resolver(server.lookup(), limits(4, c.lifetime));
        EXPECT_EQ(resolver.resolve("h", 80, AF_INET, SOCK_STREAM, Deadline(c.late ? 5 : 5000)).has_value(),
                  !c.late && !c.fails);
        server.open();
        ASSERT_TRUE(allLookupsEnded(resolver));
        std::this_thread::sleep_for(5ms);  // past the shortest lifetime
        resolver.resolve("h", 80, AF_INET, SOCK_STREAM, Deadline(5000));
        EXPECT_EQ(server.calls(), c.callsAfterSecondCheck);
    }
}

TEST(BoundedResolver, AddressLiteralsNeedNoLookup)
{
    FakeNameServer server;
    BoundedResolver resolver(server.lookup(), limits(1));
    const auto address = resolver.resolve("198.51.100.7", 8080, AF_INET, SOCK_STREAM, Deadline(0));
    ASSERT_TRUE(address);
    EXPECT_EQ(addressText(*address), "198.51.100.7");
    EXPECT_EQ(portOf(*address), 8080);
    EXPECT_EQ(server.calls(), 0);
}

TEST_F(ResolverNetwork, SlowAnswerIsGivenUpAtTheDeadlineAndServesTheNextCheck)
{
    dns_->setDelay(600ms);
    network_->inClient([&] {
        const auto first = resolveFirst("late.tellurivane.test", 80, AF_INET, SOCK_STREAM, Deadline(150));
        EXPECT_FALSE(first) << "the check's deadline comes first";
        ASSERT_TRUE(sched_test::eventually([&] { return dns_->answered() >= 1; }));

        const auto second = resolveFirst("late.tellurivane.test", 443, AF_INET, SOCK_STREAM, Deadline(150));
        ASSERT_TRUE(second) << "the answer that came late is used";
        EXPECT_EQ(addressText(*second), TestDnsServer::kAnswer);
        EXPECT_EQ(portOf(*second), 443);
    });
}

TEST_F(ResolverNetwork, SilentNameServerDoesNotPileUpLookups)
{
    dns_->setDelay(-1ms);
    constexpr int kNames = 40;
    const int before = threadCount();
    network_->inClient([&] {
        std::vector<std::thread> checks;
        for (int t = 0; t < 8; ++t)
            checks.emplace_back([t] {
                for (int i = 0; i < 50; ++i) {
                    const std::string name = "silent" + std::to_string((t * 50 + i) % kNames) + ".tellurivane.test";
                    EXPECT_FALSE(resolveFirst(name, 80, AF_INET, SOCK_STREAM, Deadline(5)));
                }
            });
        for (auto& c : checks)
            c.join();
    });
    // 400 lookups of 40 names: at most one lookup per name, and no more than
    // the cap, is still waiting for the name server.
    EXPECT_LE(threadCount() - before, static_cast<int>(BoundedResolver::kMaxLookups));
    // Let them end now rather than at the system resolver's own timeout.
    dns_->setDelay(0ms);
    EXPECT_TRUE(allLookupsEnded(BoundedResolver::instance()));
}

namespace {

// Answers of resolveAsync, as they arrive.
class AsyncAnswers {
public:
    BoundedResolver::Answer slot(const std::string& name)
    {
        return [this, name](std::optional<SocketAddress> address) {
            std::lock_guard lock(mutex_);
            answers_.emplace_back(name, address);
        };
    }
    std::vector<std::pair<std::string, std::optional<SocketAddress>>> all() const
    {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::size_t count() const { return all().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::optional<SocketAddress>>> answers_;
};

}  // namespace

// Without blocking: a literal at once; a name later, once per request, with
// the port each asked for, from one lookup per name.
TEST(BoundedResolverAsync, AnswersComeOnceEachWithItsPortFromOneLookup)
{
    FakeNameServer server;
    BoundedResolver resolver(server.lookup(), limits(4));
    AsyncAnswers answers;
    const auto literal = resolver.resolveAsync("198.51.100.7", 53, AF_INET, SOCK_DGRAM, answers.slot("literal"));
    ASSERT_TRUE(literal.immediate);
    ASSERT_TRUE(literal.address);
    EXPECT_EQ(portOf(*literal.address), 53);

    const auto first = resolver.resolveAsync("name", 80, AF_INET, SOCK_STREAM, answers.slot("80"));
    const auto second = resolver.resolveAsync("name", 443, AF_INET, SOCK_STREAM, answers.slot("443"));
    EXPECT_FALSE(first.immediate);
    EXPECT_FALSE(second.immediate);
    EXPECT_EQ(answers.count(), 0u);
    server.open();
    ASSERT_TRUE(sched_test::eventually([&] { return answers.count() == 2; }));
    ASSERT_TRUE(allLookupsEnded(resolver));
    for (const auto& [port, address] : answers.all()) {
        ASSERT_TRUE(address) << port;
        EXPECT_EQ(std::to_string(portOf(*address)), port);
    }
    EXPECT_EQ(server.calls(), 1);
}

// Beyond the cap, requests wait in line without a thread each, and are all
// answered once slots come free.
TEST(BoundedResolverAsync, RequestsBeyondTheCapWaitInLine)
{
    FakeNameServer server;
    BoundedResolver resolver(server.lookup(), limits(2));
    AsyncAnswers answers;
    for (int n = 0; n < 6; ++n)
        EXPECT_FALSE(resolver.resolveAsync("n" + std::to_string(n), 80, AF_INET, SOCK_STREAM,
                                           answers.slot("n" + std::to_string(n)))
                         .immediate);
    EXPECT_EQ(resolver.lookupsRunning(), 2u);
    server.open();
    ASSERT_TRUE(sched_test::eventually([&] { return answers.count() == 6; }));
    EXPECT_LE(server.maxTotal(), 2);
    for (const auto& [name, address] : answers.all())
        EXPECT_TRUE(address) << name;
    EXPECT_TRUE(allLookupsEnded(resolver));
}

// A request given up at its deadline is not answered any more; the answer
// that comes late serves the next request at once.
TEST(BoundedResolverAsync, GivenUpRequestIsNotAnsweredAndItsAnswerIsKept)
{
    FakeNameServer server;
    BoundedResolver resolver(server.lookup(), limits(1));
    AsyncAnswers answers;
    auto slow = resolver.resolveAsync("slow", 80, AF_INET, SOCK_STREAM, answers.slot("slow"));
    auto queued = resolver.resolveAsync("other", 80, AF_INET, SOCK_STREAM, answers.slot("other"));
    ASSERT_FALSE(slow.immediate);
    ASSERT_FALSE(queued.immediate);
    slow.giveUp();
    queued.giveUp();
    server.open();
    ASSERT_TRUE(allLookupsEnded(resolver));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(answers.count(), 0u);
    EXPECT_EQ(server.calls(), 1) << "a request given up while in line starts no lookup";
    const auto again = resolver.resolveAsync("slow", 22, AF_INET, SOCK_STREAM, answers.slot("again"));
    ASSERT_TRUE(again.immediate);
    ASSERT_TRUE(again.address);
    EXPECT_EQ(portOf(*again.address), 22);
}
