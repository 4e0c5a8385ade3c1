/*
 * Gives the probe waits a blocking form: each begin() does the whole wait on the calling thread
 * and returns true, so no wait is left for suspend(). IPv4 echoes use one IcmpSocket exchange and
 * IPv6 echoes a hub opened for the single check. Readiness and name waits go through waitFor() and
 * resolveFirst().
 */
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/icmp_echo_hub.h"
#include "engine/icmp_socket.h"
#include "engine/probe_io.h"

bool ProbeIo::begin(DescriptorWait& wait)
{
    // Sleeps until the deadline or one retry interval, whichever comes first, and reports the wait
    // as done without suspending.
    std::this_thread::sleep_until(std::min(wait.deadline.end(), Deadline::Clock::now() + kDescriptorRetry));
    return true;
}

bool ProbeIo::suspend(DescriptorWait&, std::coroutine_handle<>)
{
    return false;
}

BlockingProbeIo& BlockingProbeIo::instance()
{
    static BlockingProbeIo io;
    return io;
}

bool BlockingProbeIo::begin(ReadyWait& wait)
{
    wait.result = waitFor(wait.fd, wait.events, wait.deadline);
    return true;
}

bool BlockingProbeIo::begin(ResolveWait& wait)
{
    wait.result = resolveFirst(wait.host, wait.port, wait.family, wait.socketType, wait.deadline);
    return true;
}

namespace {

// IPv6: a hub of the check's own, with its one socket, waited on here.
bool echoOverHub(EchoWait& wait)
{
    IcmpEchoHub hub;
    if (!hub.open(AF_INET6)) {
        wait.answer.noSocket = true;
        return true;
    }
    const IcmpEchoHub::Sent sent = hub.send(wait.to);
    if (!sent.sequence) {
        wait.answer.outcome = sent.failure;
        wait.answer.notSent = sent.ownLimit;
        return true;
    }
    // Every poll uses the same deadline, so the loop ends by it at the latest. Drained replies
    // with another sequence are passed over and the wait goes on.
    for (;;) {
        const WaitResult waited = waitFor(hub.fd(AF_INET6), POLLIN, wait.deadline);
        if (waited != WaitResult::Ready) {
            wait.answer.outcome = waited == WaitResult::TimedOut ? IcmpOutcome::Timeout : IcmpOutcome::Error;
            return true;
        }
        for (const IcmpEchoHub::Settled& settled : hub.drain()) {
            if (settled.sequence == *sent.sequence) {
                wait.answer.outcome = settled.outcome;
                wait.answer.roundTrip = settled.roundTrip;
                return true;
            }
        }
    }
}

}  // namespace

// An ICMP socket of the check's own; on a raw one, identifier and a
// process-wide sequence tell its reply from everyone else's.
bool BlockingProbeIo::begin(EchoWait& wait)
{
    if (wait.to.family() == AF_INET6)
        return echoOverHub(wait);
    auto socket = IcmpSocket::open();
    if (!socket) {
        wait.answer.noSocket = true;
        return true;
    }
    sockaddr_in to{};
    // Only the sockaddr_in part of the storage is copied, since any address that is not IPv6 is
    // taken as IPv4 here.
    std::memcpy(&to, &wait.to.storage, sizeof to);
    to.sin_port = 0;
    wait.answer.outcome = socket->exchange(to, wait.deadline, wait.answer.roundTrip, &wait.answer.notSent);
    return true;
}

// Every wait was answered in begin(): nothing ever suspends here.
bool BlockingProbeIo::suspend(ReadyWait&, std::coroutine_handle<>)
{
    std::abort();
}

bool BlockingProbeIo::suspend(ResolveWait&, std::coroutine_handle<>)
{
    std::abort();
}

bool BlockingProbeIo::suspend(EchoWait&, std::coroutine_handle<>)
{
    std::abort();
}
