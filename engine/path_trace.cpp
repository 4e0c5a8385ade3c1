/*
 * Runs a traceroute as one coroutine over a ProbeIo: it resolves the host, opens one TraceSocket
 * and sends probes whose sequence numbers, counted up from a random base, index into
 * TraceState::sent, so every answer is matched back to its hop limit. Round one sends batches of
 * limits and waits in collect until each limit of the batch is answered, the wait ends or the
 * socket fails; later rounds repeat every limit up to the highest one found. sendProbe checks the
 * probe count, deadline, cancel flag and shared pace before each send, and the result keeps only
 * the hops up to that highest limit.
 */
#include "engine/path_trace.h"

#include <poll.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "engine/host_text.h"
#include "engine/icmp_socket.h"
#include "engine/receive_stamp.h"
#include "engine/trace_probe_pace.h"

namespace {

using Clock = std::chrono::steady_clock;
// collect sleeps at most this long at a time, which bounds how late a cancel is noticed.
constexpr auto kCancelSlice = std::chrono::milliseconds(100);

struct SentProbe {
    int ttl = 0;
    ReceiveStamp::Moment at;
    bool answered = false;
};

// What the trace knows so far; the probes' sequence numbers run up from base.
struct TraceState {
    std::uint16_t base = 0;
    std::vector<SentProbe> sent;
    std::vector<TraceHop> hops;
    std::vector<std::int64_t> sumUs;
    const std::atomic<bool>* cancel = nullptr;
    int reachedTtl = 0;  ///< lowest limit at which the host answered
    int blockedTtl = 0;  ///< lowest limit at which a router said "unreachable"

    explicit TraceState(int maxTtl) : hops(static_cast<std::size_t>(maxTtl)), sumUs(hops.size(), 0)
    {
        std::random_device random;
        base = static_cast<std::uint16_t>(random());
        for (std::size_t i = 0; i < hops.size(); ++i)
            hops[i].ttl = static_cast<int>(i) + 1;
    }

    void take(const TraceAnswer& answer)
    {
        // The 16-bit subtraction undoes the wrap: base 65530 and sequence 4 give index 10.
        // Sequences this trace never sent and repeated answers are dropped.
        const auto index = static_cast<std::uint16_t>(answer.sequence - base);
        if (index >= sent.size() || sent[index].answered)
            return;
        SentProbe& probe = sent[index];
        probe.answered = true;
        TraceHop& hop = hops[static_cast<std::size_t>(probe.ttl) - 1];
        // Clamped at zero so a receive stamp earlier than the send reads as 0 µs, not a negative
        // time.
        const std::int64_t us = std::max<std::int64_t>(0, ReceiveStamp::since(probe.at, answer.stamped).count());
        // The first answer sets both min and max, because received is still 0 at that point.
        hop.minUs = hop.received ? std::min(hop.minUs, us) : us;
        hop.maxUs = hop.received ? std::max(hop.maxUs, us) : us;
        ++hop.received;
        sumUs[static_cast<std::size_t>(probe.ttl) - 1] += us;
        hop.avgUs = sumUs[static_cast<std::size_t>(probe.ttl) - 1] / hop.received;
        // The first responder's address stays; a later answer from another router at the same
        // limit does not replace it.
        if (hop.address.empty()) {
            SocketAddress from;
            from.storage = answer.from;
            hop.address = socketAddressText(from);
        }
        hop.icmpType = answer.type;
        hop.icmpCode = answer.code;
        if (answer.fromDestination) {
            hop.destination = true;
            reachedTtl = reachedTtl ? std::min(reachedTtl, probe.ttl) : probe.ttl;
        } else if (!answer.timeExceeded) {
            blockedTtl = blockedTtl ? std::min(blockedTtl, probe.ttl) : probe.ttl;
        }
    }

    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

    // Looks only at probes from index from onward, so a round counts its own answers and not those
    // of earlier rounds.
    bool answered(int ttl, std::size_t from) const
    {
        for (std::size_t i = from; i < sent.size(); ++i)
            if (sent[i].ttl == ttl && sent[i].answered)
                return true;
        return false;
    }
};

// A deadline at whichever comes first, at or the outer end, rounded up to whole milliseconds and
// never negative.
Deadline until(Clock::time_point at, const Deadline& outer)
{
    const auto end = std::min(at, outer.end());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return Deadline(static_cast<int>(std::max<std::int64_t>(0, left)));
}

// Waits on the socket until settled() or the time is up, taking every answer
// that comes meanwhile. False once the socket failed.
ProbeTask<bool> collect(ProbeIo& io, TraceSocket& socket, TraceState& state, Deadline wait,
                        std::function<bool()> settled)
{
    for (;;) {
        for (const TraceAnswer& answer : socket.drain())
            state.take(answer);
        if (state.cancelled())
            co_return false;
        if (settled() || wait.passed())
            co_return true;
        // In slices, so that a cancel is seen soon.
        const WaitResult result =
            co_await io.ready(socket.fd(), POLLIN, until(Clock::now() + kCancelSlice, wait));
        // A timed-out wait just loops back to drain and recheck; only a failed wait ends
        // collecting.
        if (result == WaitResult::Failed)
            co_return false;
    }
}

// One probe, once the pace allows it; false when the budget is spent.
ProbeTask<bool> sendProbe(ProbeIo& io, TraceSocket& socket, TraceState& state, int ttl, const Deadline& deadline,
                          const TraceLimits& limits, TraceProbePace* pace)
{
    if (static_cast<int>(state.sent.size()) >= limits.maxProbes || deadline.passed() || state.cancelled())
        co_return false;
    // Each pause for the pace still collects answers, with a settle test that is never true, so
    // replies are not left unread while waiting.
    while (pace) {
        const auto wait = pace->take();
        if (wait == Clock::duration::zero())
            break;
        if (!co_await collect(io, socket, state, until(Clock::now() + wait, deadline), [] { return false; }) ||
            deadline.passed())
            co_return false;
    }
    const auto sequence = static_cast<std::uint16_t>(state.base + state.sent.size());
    state.sent.push_back({ttl, ReceiveStamp::Moment::now(), false});
    ++state.hops[static_cast<std::size_t>(ttl) - 1].sent;
    // A refused send (no route here, a full queue) is a probe that got no
    // answer: the hop reads silent.
    (void)socket.send(ttl, sequence);
    co_return true;
}

}  // namespace

namespace checks {

ProbeTask<TraceResult> trace(ProbeIo& io, std::string host, int family, TraceMethod method, TraceLimits limits,
                             TraceProbePace* pace, const std::atomic<bool>* cancel)
{
    TraceResult result;
    result.host = host;
    const auto began = Clock::now();
    const Deadline deadline(static_cast<int>(limits.budget.count()));
    // Clamped to 1..255, the range of a hop limit; this also sizes hops.
    limits.maxTtl = std::clamp(limits.maxTtl, 1, 255);
    if (!isUsableHostText(host)) {
        result.error = "not a host name or address";
        co_return result;
    }
    const std::optional<SocketAddress> address =
        co_await io.resolve(probeHostText(host), 0, family, SOCK_DGRAM, deadline);
    if (!address || (address->family() != AF_INET && address->family() != AF_INET6)) {
        result.error = "name not resolved";
        co_return result;
    }
    result.destination = socketAddressText(*address);
    std::optional<TraceSocket> socket = TraceSocket::open(*address, method);
    if (!socket) {
        result.error = IcmpSocket::kNoSocketHint;
        co_return result;
    }
    result.method = socket->method();
    TraceState state(limits.maxTtl);
    state.cancel = cancel;

    // Round one: up in batches until the host answers, a router says it is
    // unreachable, or too many limits in a row stay silent.
    int highest = 0;
    int silentRun = 0;
    bool walking = true;
    for (int next = 1; walking && next <= limits.maxTtl;) {
        // A batch below 1 counts as 1; for example, next 6, batch 5 and maxTtl 8 give last 8.
        const int last = std::min(limits.maxTtl, next + std::max(1, limits.batch) - 1);
        const std::size_t first = state.sent.size();
        int sentUpTo = next - 1;
        for (int ttl = next; ttl <= last; ++ttl) {
            if (!co_await sendProbe(io, *socket, state, ttl, deadline, limits, pace))
                break;
            sentUpTo = ttl;
        }
        // Not even the first probe of the batch went out, so the budget or the deadline is spent.
        if (sentUpTo < next)
            break;
        const auto settled = [&] {
            // Settled once every limit from next up to the host's limit, or up to the batch's top
            // when the host has not answered, has an answer in this batch.
            const int top = state.reachedTtl ? std::min(state.reachedTtl, sentUpTo) : sentUpTo;
            for (int ttl = next; ttl <= top; ++ttl)
                if (!state.answered(ttl, first))
                    return false;
            return true;
        };
        if (!co_await collect(io, *socket, state, until(Clock::now() + limits.answerWait, deadline), settled))
            break;
        for (int ttl = next; ttl <= sentUpTo; ++ttl) {
            highest = ttl;
            // The scan stops at the first limit where the host answered or a router said
            // unreachable, and highest ends there.
            if (state.reachedTtl == ttl || state.blockedTtl == ttl) {
                walking = false;
                break;
            }
            // The silent run carries across batches and resets at any answered limit; with
            // maxSilentRun 5, silent limits 8 to 12 end round one at 12.
            silentRun = state.answered(ttl, first) ? 0 : silentRun + 1;
            if (silentRun >= limits.maxSilentRun) {
                walking = false;
                break;
            }
        }
        // The host may have answered a higher limit of this batch only.
        if (state.reachedTtl && state.reachedTtl <= sentUpTo)
            walking = false;
        // A short batch means sendProbe refused, so there is nothing more to send.
        if (sentUpTo < last)
            break;
        next = last + 1;
    }
    // Trims highest to the host's limit; when no limit was scanned, the host's own limit is used.
    if (state.reachedTtl)
        highest = std::min(highest ? highest : state.reachedTtl, state.reachedTtl);

    // The other rounds: every limit up to there once more.
    for (int round = 1; round < limits.rounds && highest > 0 && !deadline.passed(); ++round) {
        const std::size_t first = state.sent.size();
        int sentUpTo = 0;
        for (int ttl = 1; ttl <= highest; ++ttl) {
            if (!co_await sendProbe(io, *socket, state, ttl, deadline, limits, pace))
                break;
            sentUpTo = ttl;
        }
        if (sentUpTo == 0)
            break;
        const auto settled = [&] {
            for (std::size_t i = first; i < state.sent.size(); ++i)
                if (!state.sent[i].answered)
                    return false;
            return true;
        };
        if (!co_await collect(io, *socket, state, until(Clock::now() + limits.answerWait, deadline), settled))
            break;
    }

    // A host that rate-limits its answers ("port unreachable" above all) may
    // have let round one walk past it; a later round's answer puts it back.
    if (state.reachedTtl && state.reachedTtl < highest)
        highest = state.reachedTtl;
    // Hops above highest are dropped, but their probes still count in probes.
    state.hops.resize(static_cast<std::size_t>(highest));
    result.hops = std::move(state.hops);
    result.reached = state.reachedTtl > 0 && state.reachedTtl <= highest;
    // Keeps the last non-silent hop, because the loop walks the limits upward.
    for (const TraceHop& hop : result.hops)
        if (!hop.silent()) {
            result.lastRespondingTtl = hop.ttl;
            result.lastRespondingAddress = hop.address;
        }
    result.probes = static_cast<int>(state.sent.size());
    result.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
    co_return result;
}

}  // namespace checks
