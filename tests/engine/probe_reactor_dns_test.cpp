// Names behind a name server that is slow for one zone, silent for another
// and fast for a third, asked the way the program asks them (the system's
// resolver configuration, inside a test namespace): a dead zone must not hold
// back names it does not serve, a slow one must not turn answers into errors,
// a missing name is not asked again at once, and names only the hosts file
// knows keep working.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/posix_sensor.h"
#include "engine/probe_reactor.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/net_dns_server.h"
#include "tests/support/net_namespace.h"
#include "tests/support/temp_dir.h"

using namespace net_test;
using namespace std::chrono_literals;

namespace {

// Every name resolves to the peer, which refuses this port: a check that
// resolved its name reads refused at the peer's address, one that did not
// reads error.
constexpr std::uint16_t kRefusedPort = 9;

ProbeRequest tcpCheck(const std::string& host, int timeoutMs)
{
    ProbeRequest r;
    r.host = host;
    r.protocol = Protocol::TCP;
    r.port = kRefusedPort;
    r.timeoutMs = timeoutMs;
    return r;
}

// Outcomes in request order, and the order in which they came.
class Outcomes {
public:
    explicit Outcomes(std::size_t count) : results_(count) {}

    ProbeCarrier::Done slot(std::size_t i)
    {
        return [this, i](SensorResult r) {
            std::lock_guard lock(mutex_);
            results_[i] = std::move(r);
            order_.push_back(i);
            signal_.notify_all();
        };
    }
    bool waitAll()
    {
        std::unique_lock lock(mutex_);
        return signal_.wait_for(lock, 60s, [&] { return order_.size() == results_.size(); });
    }
    std::vector<SensorResult> results() const
    {
        std::lock_guard lock(mutex_);
        return results_;
    }
    std::vector<std::size_t> order() const
    {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<SensorResult> results_;
    std::vector<std::size_t> order_;
};

class ReactorNameServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = TestDnsServer::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        network_ = std::make_unique<TestNetwork>();
        ASSERT_TRUE(network_->execInClient(std::string("ping -c 1 -W 2 ") + TestNetwork::kPeerAddress));
        dns_ = std::make_unique<TestDnsServer>(*network_);
        dns_->setZoneDelay("dead.test", -1ms);
        dns_->setZoneDelay("slow.test", 300ms);
        dns_->setZoneDelay("fast.test", 0ms);
        dns_->setZoneMissing("gone.test");
        dns_->setZoneDelay("local", 0ms);
    }

    /// A reactor whose loop runs in the client namespace.
    std::unique_ptr<ProbeCarrier> clientCarrier()
    {
        std::unique_ptr<ProbeCarrier> carrier;
        network_->inClient([&] { carrier = sensor_.carrier(4096); });
        return carrier;
    }

    static std::vector<SensorResult> carry(ProbeCarrier& carrier, const std::vector<ProbeRequest>& requests,
                                           std::vector<std::size_t>* order = nullptr)
    {
        Outcomes outcomes(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i)
            carrier.start(requests[i], outcomes.slot(i));
        EXPECT_TRUE(outcomes.waitAll());
        if (order)
            *order = outcomes.order();
        return outcomes.results();
    }

    std::unique_ptr<TestNetwork> network_;
    std::unique_ptr<TestDnsServer> dns_;
    PosixSensor sensor_;
};

void expectResolved(const std::vector<SensorResult>& results, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        SCOPED_TRACE("check " + std::to_string(i));
        EXPECT_EQ(results[i].status, ProbeStatus::Refused);
        EXPECT_EQ(results[i].address, TestDnsServer::kAnswer);
    }
}

}  // namespace

// 40 names of a zone whose server never answers, then 10 it answers at once:
// the 10 are asked and answered while the 40 still wait, and the 40 read
// error at their own deadline.
TEST_F(ReactorNameServer, DeadZoneDoesNotHoldBackNamesOfOtherZones)
{
    constexpr std::size_t kDead = 40, kGood = 10;
    std::vector<ProbeRequest> requests;
    for (std::size_t i = 0; i < kDead; ++i)
        requests.push_back(tcpCheck("host" + std::to_string(i) + ".dead.test", 3000));
    for (std::size_t i = 0; i < kGood; ++i)
        requests.push_back(tcpCheck("host" + std::to_string(i) + ".fast.test", 3000));

    auto carrier = clientCarrier();
    std::vector<std::size_t> order;
    const auto results = carry(*carrier, requests, &order);
    expectResolved(results, kDead, kDead + kGood);
    for (std::size_t i = 0; i < kDead; ++i)
        EXPECT_EQ(results[i].status, ProbeStatus::Error) << "check " << i;
    EXPECT_GE(dns_->queriesFor("fast.test"), static_cast<int>(kGood)) << "every good name is asked";
    ASSERT_EQ(order.size(), requests.size());
    for (std::size_t i = 0; i < kGood; ++i)
        EXPECT_GE(order[i], kDead) << "the good names end first, not after the dead zone's deadline";
}

// 800 names, each answered after 300 ms: every one resolves within a 5 s
// deadline.
TEST_F(ReactorNameServer, SlowZoneAnswersEveryNameInTime)
{
    constexpr std::size_t kNames = 800;
    std::vector<ProbeRequest> requests;
    for (std::size_t i = 0; i < kNames; ++i)
        requests.push_back(tcpCheck("host" + std::to_string(i) + ".slow.test", 5000));
    auto carrier = clientCarrier();
    const auto results = carry(*carrier, requests);
    expectResolved(results, 0, kNames);
}

// A name that does not exist is remembered for a while: the next pass's
// check of it reads error at once, without asking the name server again.
// A dead zone the same, once its lookups have ended.
TEST_F(ReactorNameServer, FailedLookupIsRememberedForTheNextPass)
{
    auto carrier = clientCarrier();
    const std::vector<ProbeRequest> pass{tcpCheck("nothing.gone.test", 3000), tcpCheck("other.gone.test", 3000)};
    for (const SensorResult& r : carry(*carrier, pass))
        EXPECT_EQ(r.status, ProbeStatus::Error);
    const int asked = dns_->queriesFor("gone.test");
    EXPECT_GE(asked, 2);
    for (const SensorResult& r : carry(*carrier, pass))
        EXPECT_EQ(r.status, ProbeStatus::Error);
    EXPECT_EQ(dns_->queriesFor("gone.test"), asked) << "the second pass asked again";
}

// Another part of the program holds every descriptor while names are looked
// up: the lookups cannot open a socket or read the resolver's files, which
// says nothing about the names. The checks wait for a descriptor and then
// resolve; one whose deadline comes first was not checked; and no name is
// remembered as failed.
TEST_F(ReactorNameServer, ALookupWithoutADescriptorWaitsForOne)
{
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    auto carrier = clientCarrier();
    Outcomes waited(2);
    Outcomes late(1);
    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.exhausted());
        carrier->start(tcpCheck("host1.fast.test", 5000), waited.slot(0));
        carrier->start(tcpCheck("host2.fast.test", 5000), waited.slot(1));
        carrier->start(tcpCheck("host3.fast.test", 400), late.slot(0));
        ASSERT_TRUE(late.waitAll());
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(waited.waitAll());
    expectResolved(waited.results(), 0, 2);
    EXPECT_TRUE(late.results()[0].notChecked) << "no descriptor until the deadline read as the name's failure";
    expectResolved(carry(*carrier, {tcpCheck("host3.fast.test", 5000)}), 0, 1);
}

// The synchronous checks (the command-line checker's) take the same way: a
// dead zone does not hold back the names of another.
TEST_F(ReactorNameServer, BlockingChecksAreNotHeldBackByADeadZone)
{
    constexpr std::size_t kDead = 40, kGood = 10;
    std::vector<SensorResult> results(kDead + kGood);
    network_->inClient([&] {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kDead + kGood; ++i) {
            const std::string host = i < kDead ? "host" + std::to_string(i) + ".dead.test"
                                               : "host" + std::to_string(i) + ".fast.test";
            threads.emplace_back([&, i, host] { results[i] = sensor_.probeTcp(host, kRefusedPort, 3000); });
            if (i + 1 == kDead)
                std::this_thread::sleep_for(50ms);  // the dead names are asked first
        }
        for (auto& t : threads)
            t.join();
    });
    expectResolved(results, kDead, kDead + kGood);
    for (std::size_t i = 0; i < kDead; ++i)
        EXPECT_EQ(results[i].status, ProbeStatus::Error) << "check " << i;
}

// Names only the hosts file knows keep working, an mDNS name (.local) too,
// and neither is sent to the name server. The hosts file is the test's own,
// bind-mounted over /etc/hosts in a mount namespace of the reactor's thread.
TEST_F(ReactorNameServer, HostsFileNamesKeepWorkingWithoutAskingTheNameServer)
{
    testsupport::TempDir dir;
    const std::string hosts = dir.path() + "/hosts";
    {
        std::ofstream out(hosts);
        out << "127.0.0.1 localhost\n"
            << TestDnsServer::kAnswer << " only-in-hosts.gone.test\n"
            << TestDnsServer::kAnswer << " printer.local\n";
    }
    std::unique_ptr<ProbeCarrier> carrier;
    std::string failure;
    network_->inClient([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
            failure = "cannot bind-mount a hosts file of the test's own";
            return;
        }
        carrier = sensor_.carrier(64);
    });
    if (!carrier)
        GTEST_SKIP() << failure;
    const auto results =
        carry(*carrier, {tcpCheck("only-in-hosts.gone.test", 3000), tcpCheck("printer.local", 3000)});
    expectResolved(results, 0, 2);
    EXPECT_EQ(dns_->queriesFor("gone.test"), 0);
    EXPECT_EQ(dns_->queriesFor("local"), 0);
}

// A changed resolver configuration (a laptop moving to another network, say)
// is taken up by a running loop within seconds: the name server it names
// from then on answers. The configuration is the test's own, bind-mounted
// over /etc/resolv.conf in a mount namespace of the reactor's thread.
TEST_F(ReactorNameServer, ChangedResolverConfigurationIsTakenUp)
{
    testsupport::TempDir dir;
    const std::string conf = dir.path() + "/resolv.conf";
    // A server that never answers: nothing else would be asked meanwhile.
    ASSERT_TRUE(network_->addSilentRange("10.78.0.0/16"));
    std::ofstream(conf) << "nameserver 10.78.0.53\n";
    std::unique_ptr<ProbeCarrier> carrier;
    std::string failure;
    network_->inClient([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            failure = "cannot bind-mount a resolver configuration of the test's own";
            return;
        }
        carrier = sensor_.carrier(64);
    });
    if (!carrier)
        GTEST_SKIP() << failure;
    EXPECT_EQ(carry(*carrier, {tcpCheck("before.fast.test", 1000)})[0].status, ProbeStatus::Error);
    EXPECT_EQ(dns_->queriesFor("fast.test"), 0);

    std::ofstream(conf) << "nameserver " << TestDnsServer::systemNameServer() << "\n";
    std::this_thread::sleep_for(2500ms);  // the configuration is looked at every 2 s
    expectResolved(carry(*carrier, {tcpCheck("after.fast.test", 3000)}), 0, 1);
}
