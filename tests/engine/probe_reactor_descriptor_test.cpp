// The event loop when the process runs out of descriptors: a check that
// cannot get a socket for that reason waits for one within its deadline, and
// when none comes it says it was not checked rather than blaming its host.
// The loop keeps its checks in flight within what the descriptor limit allows.
#include "engine/probe_reactor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "engine/posix_sensor.h"
#include "tests/engine/probe_collector.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/net_tcp_server.h"
#include "tests/support/net_udp_server.h"

using namespace net_test;

namespace {

ProbeRequest request(Protocol protocol, std::uint16_t port, int timeoutMs)
{
    ProbeRequest r;
    r.host = "127.0.0.1";
    r.protocol = protocol;
    r.port = port;
    r.timeoutMs = timeoutMs;
    return r;
}

/// A listening socket that never accepts: the kernel completes handshakes.
struct Listener {
    Listener() : fd(boundSocket("127.0.0.1", SOCK_STREAM, port)) { ::listen(fd.get(), 64); }
    std::uint16_t port = 0;
    UniqueFd fd;
};

}  // namespace

// Another part of the program holds every descriptor for a while: the checks
// started meanwhile wait, then find their services available.
TEST(ProbeReactorDescriptors, ACheckWithoutADescriptorWaitsForOne)
{
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    Listener listener;
    TestUdpServer udp(TestUdpServer::Mode::Echo);
    TestTcpServer web(answer("HTTP/1.1 200 OK\r\n\r\n"));
    PosixSensor sensor;
    const auto carrier = sensor.carrier(16);
    const std::vector<ProbeRequest> requests = {
        request(Protocol::TCP, listener.port, 5000),
        request(Protocol::TCP, listener.port, 5000),
        request(Protocol::HTTP, web.port(), 5000),
        request(Protocol::UDP, udp.port(), 5000),
    };
    ProbeCollector outcomes(requests.size());
    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.exhausted());
        for (std::size_t i = 0; i < requests.size(); ++i)
            carrier->start(requests[i], outcomes.slot(i));
        // Longer than a retry; the checks keep waiting (a descriptor that
        // another thread of this process closes meanwhile may serve one early).
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    ASSERT_TRUE(outcomes.waitAll());
    EXPECT_EQ(outcomes.at(0).status, ProbeStatus::Available);
    EXPECT_EQ(outcomes.at(1).status, ProbeStatus::Available);
    EXPECT_EQ(outcomes.at(2).status, ProbeStatus::Available);
    EXPECT_EQ(outcomes.at(2).details, "HTTP:200");
    EXPECT_EQ(outcomes.at(3).status, ProbeStatus::Available);
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_FALSE(outcomes.at(i).notChecked) << i;
}

// No descriptor comes free before the deadline: the outcome is "not
// checked", never an outage of the host, on the loop and in the blocking
// checks alike.
TEST(ProbeReactorDescriptors, NoDescriptorBeforeTheDeadlineIsNotChecked)
{
    ScopedDescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    Listener listener;
    TestUdpServer udp(TestUdpServer::Mode::Echo);
    PosixSensor sensor;
    const auto carrier = sensor.carrier(16);
    const std::vector<ProbeRequest> requests = {
        request(Protocol::TCP, listener.port, 400),
        request(Protocol::HTTPS, listener.port, 400),
        request(Protocol::UDP, udp.port(), 400),
    };
    ProbeCollector outcomes(requests.size());
    std::vector<SensorResult> blocking;
    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.exhausted());
        for (std::size_t i = 0; i < requests.size(); ++i)
            carrier->start(requests[i], outcomes.slot(i));
        for (const ProbeRequest& r : requests)
            blocking.push_back(sensor.probe(r));
        ASSERT_TRUE(outcomes.waitAll());
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_TRUE(outcomes.at(i).notChecked) << i;
        EXPECT_TRUE(blocking[i].notChecked) << i;
    }
}

// The loop keeps no more checks in flight than it was made for, and never
// more than the descriptor limit allows; the rest start as earlier ones end.
TEST(ProbeReactorDescriptors, InFlightStaysWithinTheLimitAndTheDescriptorBudget)
{
    {
        ScopedDescriptorLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        EXPECT_LE(ProbeReactor::inFlightLimitForDescriptors(), 1024u - 128u);
        PosixSensor sensor;
        EXPECT_LE(sensor.preferredInFlight(), ProbeReactor::inFlightLimitForDescriptors());
    }
    // Servers that accept and never answer hold every HTTP check to its deadline.
    TestTcpServer silent(holdSilently());
    PosixSensor sensor;
    const auto carrier = sensor.carrier(2);
    ProbeCollector outcomes(4);
    for (std::size_t i = 0; i < 4; ++i)
        carrier->start(request(Protocol::HTTP, silent.port(), 800), outcomes.slot(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(silent.accepted(), 2);
    ASSERT_TRUE(outcomes.waitAll());
    EXPECT_EQ(silent.accepted(), 4);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(outcomes.at(i).status, ProbeStatus::Error) << i;
}
