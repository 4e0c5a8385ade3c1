#include "engine/probe_reactor.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "engine/probe_checks.h"
#include "engine/receive_stamp.h"

namespace {

// epoll tickets below the first wait's: the loop's own descriptors.
constexpr std::uint64_t kMailTicket = 1;
constexpr std::uint64_t kEchoTicket = 2;
constexpr std::uint64_t kEchoTicket6 = 3;
// A socket of the name resolver: this bit with its number.
constexpr std::uint64_t kNameSocketTicket = std::uint64_t{1} << 63;
constexpr int kEventsPerWait = 256;
// A pass of thousands is started in slices, paced, with the answers to the
// first read between them: no queue (the sockets', the kernel's backlog of
// packets to process) has to hold the answers to all of them at once, and
// an answer waits for no one else's.
constexpr int kStartsBetweenReads = 64;
constexpr auto kStartInterval = std::chrono::microseconds(25);  // 40,000 starts a second
constexpr auto kStartBurst = kStartsBetweenReads * kStartInterval;
// How long the loop waits at its start for the kernel to stamp arrivals.
constexpr auto kStampingPatience = std::chrono::milliseconds(100);
// Descriptors left for everything else of the process (the window, the
// database, the log, name lookups).
constexpr std::size_t kSpareDescriptors = 256;

}  // namespace

// Starts from other threads and the name resolver's answers from its lookup
// threads, handed to the loop. Those threads keep it alive after the reactor
// is gone; closed, it drops what still arrives.
struct ProbeReactor::Mailbox {
    std::mutex mutex;
    UniqueFd wake;  ///< eventfd the loop watches
    bool signalled = false;
    bool closed = false;
    bool closeRequested = false;
    std::vector<std::pair<ProbeRequest, Done>> starts;
    std::vector<std::pair<Check, Done>> ownChecks;
    std::vector<std::function<void()>> tasks;  ///< the name resolver's, from its lookup threads

    // With the lock held: wakes the loop unless already woken.
    void signal()
    {
        if (signalled || closed)
            return;
        signalled = true;
        const std::uint64_t one = 1;
        (void)::write(wake.get(), &one, sizeof one);
    }
};

struct ProbeReactor::Flight {
    ProbeTask<SensorResult> task;
    Done done;
    std::vector<int> registered;  ///< descriptors it registered with epoll
};

ProbeReactor::ProbeReactor(std::shared_ptr<SSL_CTX> tls, std::size_t maxInFlight)
    : tls_(std::move(tls)), maxInFlight_(std::clamp<std::size_t>(maxInFlight, 1, inFlightLimitForDescriptors())),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)), mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!epoll_ || !mailbox_->wake)
        throw std::system_error(errno, std::generic_category(), "probe reactor");
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.u64 = kMailTicket;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, mailbox_->wake.get(), &watch) != 0)
        throw std::system_error(errno, std::generic_category(), "probe reactor");
    std::weak_ptr<Mailbox> mailbox = mailbox_;
    names_ = std::make_unique<LoopResolver>(LoopResolver::Hooks{
        [this](int fd, bool readable, bool writable) { watchNameSocket(fd, readable, writable); },
        [mailbox](std::function<void()> task) {
            if (const auto box = mailbox.lock()) {
                std::lock_guard lock(box->mutex);
                if (box->closed)
                    return;
                box->tasks.push_back(std::move(task));
                box->signal();
            }
        }});
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

ProbeReactor::~ProbeReactor()
{
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->closeRequested = true;
        mailbox_->signal();
    }
    thread_.join();
}

std::size_t ProbeReactor::inFlightLimitForDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kDefaultMaxInFlight;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    return soft > 2 * kSpareDescriptors ? soft - kSpareDescriptors : std::max<std::size_t>(1, soft / 2);
}

void ProbeReactor::start(ProbeRequest request, Done done)
{
    // From a callback on the loop itself: run once the callback is over, so
    // that checks ending at once cannot nest one inside the other.
    if (std::this_thread::get_id() == threadId_) {
        startsHere_.emplace_back(std::move(request), std::move(done));
        return;
    }
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->starts.emplace_back(std::move(request), std::move(done));
    mailbox_->signal();
}

void ProbeReactor::startCheck(Check check, Done done)
{
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->ownChecks.emplace_back(std::move(check), std::move(done));
    mailbox_->signal();
}

void ProbeReactor::run()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Latencies run to the kernel's stamps: have it stamp before the first check.
    stamping_.reset(ReceiveStamp::keepStampingOn(kStampingPatience));

    epoll_event events[kEventsPerWait];
    for (;;) {
        takeMail();
        launchWaiting();
        // Echoes whose replies were read while sending (their socket may
        // show nothing to read now).
        if (echoes_.hasSettled())
            onEchoesAnswered();
        if (closing_ && flights_.empty() && waiting_.empty() && startsHere_.empty())
            break;
        const int n = ::epoll_wait(epoll_.get(), events, kEventsPerWait, msUntilNextEvent());
        for (int i = 0; i < n; ++i) {
            const std::uint64_t ticket = events[i].data.u64;
            if (ticket == kMailTicket)
                continue;  // read at the top of the loop
            if (ticket == kEchoTicket || ticket == kEchoTicket6) {
                onEchoesAnswered();
                continue;
            }
            if (ticket & kNameSocketTicket) {
                names_->onSocket(static_cast<int>(ticket & ~kNameSocketTicket),
                                 (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0,
                                 (events[i].events & EPOLLOUT) != 0);
                continue;
            }
            const auto found = parked_.find(ticket);
            if (found == parked_.end())
                continue;
            Parked parked = std::move(found->second);
            parked_.erase(found);
            static_cast<ReadyWait*>(parked.wait)->result = WaitResult::Ready;
            resume(ticket, std::move(parked));
        }
        expireTimers();
    }
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->closed = true;
    mailbox_->wake.reset();
}

void ProbeReactor::takeMail()
{
    std::vector<std::pair<ProbeRequest, Done>> starts;
    std::vector<std::pair<Check, Done>> own;
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(mailbox_->mutex);
        if (!mailbox_->signalled)
            return;
        std::uint64_t count = 0;
        (void)::read(mailbox_->wake.get(), &count, sizeof count);
        mailbox_->signalled = false;
        closing_ = closing_ || mailbox_->closeRequested;
        starts.swap(mailbox_->starts);
        own.swap(mailbox_->ownChecks);
        tasks.swap(mailbox_->tasks);
    }
    for (auto& task : tasks)
        task();
    for (auto& [request, done] : starts)
        launch(std::move(request), std::move(done));
    for (auto& [check, done] : own)
        fly(check(*this), std::move(done));
}

void ProbeReactor::launch(ProbeRequest request, Done done)
{
    waiting_.emplace_back(std::move(request), std::move(done));
}

// Starts waiting checks while there is room in flight, a paced slice at a
// time: the loop reads its sockets between slices, so replies to the first
// sends are taken in before the next burst can crowd them out.
void ProbeReactor::launchWaiting()
{
    while (!startsHere_.empty()) {
        waiting_.push_back(std::move(startsHere_.front()));
        startsHere_.pop_front();
    }
    const auto now = std::chrono::steady_clock::now();
    for (int started = 0; started < kStartsBetweenReads && !waiting_.empty() && flights_.size() < maxInFlight_ &&
                           nextStartAt_ <= now;
         ++started) {
        nextStartAt_ = std::max(nextStartAt_, now - kStartBurst) + kStartInterval;
        auto [request, done] = std::move(waiting_.front());
        waiting_.pop_front();
        launchNow(std::move(request), std::move(done));
    }
}

void ProbeReactor::launchNow(ProbeRequest request, Done done)
{
    fly(checks::any(*this, tls_.get(), std::move(request)), std::move(done));
}

void ProbeReactor::fly(ProbeTask<SensorResult> task, Done done)
{
    auto flight = std::make_unique<Flight>(Flight{std::move(task), std::move(done), {}});
    Flight* f = flight.get();
    flights_.emplace(f, std::move(flight));
    current_ = f;
    f->task.start();
    afterResume(f);
}

void ProbeReactor::resume(std::uint64_t, Parked parked)
{
    current_ = parked.flight;
    parked.check.resume();
    afterResume(parked.flight);
}

void ProbeReactor::afterResume(Flight* flight)
{
    current_ = nullptr;
    if (!flight->task.done())
        return;
    SensorResult result;
    try {
        result = flight->task.take();
    } catch (...) {
        result = SensorResult{};  // checks never throw; an allocation failure, say, is an error
    }
    // Its sockets are closed: their numbers are free for others.
    for (const int fd : flight->registered)
        registered_[static_cast<std::size_t>(fd)] = false;
    Done done = std::move(flight->done);
    flights_.erase(flight);
    wakeADescriptorWait();
    done(std::move(result));
}

void ProbeReactor::park(std::uint64_t ticket, Parked parked, const Deadline& deadline)
{
    parked_.insert_or_assign(ticket, std::move(parked));
    timers_.push(Timer{deadline.end(), ticket});
}

int ProbeReactor::msUntilNextTimer() const
{
    auto next = names_->nextTimeout();
    if (!timers_.empty() && (!next || timers_.top().at < *next))
        next = timers_.top().at;
    if (!next)
        return -1;
    const auto left = *next - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

int ProbeReactor::msUntilNextEvent() const
{
    const int timer = msUntilNextTimer();
    if (startsHere_.empty() && (waiting_.empty() || flights_.size() >= maxInFlight_))
        return timer;
    const auto left = nextStartAt_ - std::chrono::steady_clock::now();
    const int start = left <= std::chrono::steady_clock::duration::zero()
                          ? 0
                          : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    return timer < 0 ? start : std::min(timer, start);
}

void ProbeReactor::expireTimers()
{
    const auto now = std::chrono::steady_clock::now();
    if (const auto names = names_->nextTimeout(); names && *names <= now)
        names_->onTimeouts();
    while (!timers_.empty() && timers_.top().at <= now) {
        const std::uint64_t ticket = timers_.top().ticket;
        timers_.pop();
        const auto found = parked_.find(ticket);
        if (found == parked_.end())
            continue;  // answered before its deadline
        Parked parked = std::move(found->second);
        parked_.erase(found);
        switch (parked.kind) {
        case WaitKind::Ready:
            // Still armed; closing the socket takes it out of epoll.
            static_cast<ReadyWait*>(parked.wait)->result = WaitResult::TimedOut;
            break;
        case WaitKind::Resolve:
            if (parked.giveUp)
                parked.giveUp();
            static_cast<ResolveWait*>(parked.wait)->result.reset();
            break;
        case WaitKind::Descriptor:
            break;  // time to try again
        case WaitKind::Echo:
            echoes_.forget(parked.sequence);
            echoTickets_.erase(parked.sequence);
            static_cast<EchoWait*>(parked.wait)->answer.outcome = IcmpOutcome::Timeout;
            break;
        }
        resume(ticket, std::move(parked));
    }
}

void ProbeReactor::onEchoesAnswered()
{
    for (const IcmpEchoHub::Settled& settled : echoes_.drain()) {
        const auto ticket = echoTickets_.find(settled.sequence);
        if (ticket == echoTickets_.end())
            continue;
        const std::uint64_t id = ticket->second;
        echoTickets_.erase(ticket);
        const auto found = parked_.find(id);
        if (found == parked_.end())
            continue;
        Parked parked = std::move(found->second);
        parked_.erase(found);
        auto* wait = static_cast<EchoWait*>(parked.wait);
        wait->answer.outcome = settled.outcome;
        wait->answer.roundTrip = settled.roundTrip;
        resume(id, std::move(parked));
    }
}

// --- ProbeIo ---

bool ProbeReactor::begin(ReadyWait& wait)
{
    if (wait.deadline.passed()) {
        wait.result = WaitResult::TimedOut;
        return true;
    }
    // Often ready at once (a connect on loopback, say): one poll() is
    // cheaper than a trip through epoll.
    pollfd now{wait.fd, wait.events, 0};
    if (::poll(&now, 1, 0) > 0) {
        wait.result = WaitResult::Ready;
        return true;
    }
    return false;
}

bool ProbeReactor::suspend(ReadyWait& wait, std::coroutine_handle<> check)
{
    const std::uint64_t ticket = nextTicket_++;
    epoll_event watch{};
    // One-shot: an event disarms the socket until its next wait re-arms it,
    // so nothing needs taking out between waits, nor after the last.
    watch.events = EPOLLONESHOT | ((wait.events & POLLIN) ? EPOLLIN : 0u) | ((wait.events & POLLOUT) ? EPOLLOUT : 0u);
    watch.data.u64 = ticket;
    const auto index = static_cast<std::size_t>(wait.fd);
    if (index >= registered_.size())
        registered_.resize(index + 1, false);
    const bool known = registered_[index];
    if (::epoll_ctl(epoll_.get(), known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, wait.fd, &watch) != 0 &&
        ::epoll_ctl(epoll_.get(), known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, wait.fd, &watch) != 0) {
        wait.result = WaitResult::Failed;
        return false;
    }
    if (!known && current_ != nullptr) {
        registered_[index] = true;
        current_->registered.push_back(wait.fd);
    }
    park(ticket, Parked{WaitKind::Ready, current_, check, &wait, wait.fd, 0, {}}, wait.deadline);
    return true;
}

bool ProbeReactor::begin(ResolveWait& wait)
{
    const std::uint64_t ticket = nextTicket_++;
    auto lookup = names_->resolve(wait.host, wait.port, wait.family, wait.socketType,
                                  [this, ticket](std::optional<SocketAddress> address) {
                                      onResolved(ticket, std::move(address));
                                  });
    if (lookup.immediate) {
        wait.result = std::move(lookup.address);
        return true;
    }
    wait.ticket = ticket;
    parked_.insert_or_assign(ticket, Parked{WaitKind::Resolve, nullptr, {}, &wait, -1, 0,
                                            [this, id = lookup.id] { names_->giveUp(id); }});
    return false;
}

void ProbeReactor::onResolved(std::uint64_t ticket, std::optional<SocketAddress> address)
{
    const auto found = parked_.find(ticket);
    if (found == parked_.end())
        return;  // its deadline passed first
    Parked parked = std::move(found->second);
    parked_.erase(found);
    static_cast<ResolveWait*>(parked.wait)->result = std::move(address);
    resume(ticket, std::move(parked));
}

void ProbeReactor::watchNameSocket(int fd, bool readable, bool writable)
{
    if (!readable && !writable) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        return;
    }
    epoll_event watch{};
    watch.events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
    watch.data.u64 = kNameSocketTicket | static_cast<std::uint64_t>(fd);
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &watch) != 0)
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &watch);
}

bool ProbeReactor::suspend(ResolveWait& wait, std::coroutine_handle<> check)
{
    Parked& parked = parked_.at(wait.ticket);
    parked.flight = current_;
    parked.check = check;
    timers_.push(Timer{wait.deadline.end(), wait.ticket});
    return true;
}

bool ProbeReactor::begin(EchoWait& wait)
{
    const int family = wait.to.family() == AF_INET6 ? AF_INET6 : AF_INET;
    if (!echoes_.open(family)) {
        wait.answer.noSocket = true;
        return true;
    }
    bool& watched = echoesWatched_[family == AF_INET6 ? 1 : 0];
    if (!watched) {
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.u64 = family == AF_INET6 ? kEchoTicket6 : kEchoTicket;
        watched = ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, echoes_.fd(family), &watch) == 0;
        if (!watched)
            return true;  // no way to hear answers: error
    }
    const IcmpEchoHub::Sent sent = echoes_.send(wait.to);
    if (!sent.sequence) {
        wait.answer.outcome = sent.failure;
        wait.answer.notSent = sent.ownLimit;
        return true;
    }
    wait.ticket = nextTicket_++;
    echoTickets_[*sent.sequence] = wait.ticket;
    parked_.insert_or_assign(wait.ticket, Parked{WaitKind::Echo, nullptr, {}, &wait, -1, *sent.sequence, {}});
    return false;
}

bool ProbeReactor::suspend(EchoWait& wait, std::coroutine_handle<> check)
{
    Parked& parked = parked_.at(wait.ticket);
    parked.flight = current_;
    parked.check = check;
    timers_.push(Timer{wait.deadline.end(), wait.ticket});
    return true;
}

// --- Checks without a socket ---

// A check that ended closed its sockets: the oldest check waiting for one
// tries again at the next turn of the loop (not from here, so that checks
// never resume one inside another).
void ProbeReactor::wakeADescriptorWait()
{
    while (!descriptorWaits_.empty()) {
        const std::uint64_t ticket = descriptorWaits_.front();
        descriptorWaits_.pop_front();
        if (parked_.count(ticket) != 0) {
            timers_.push(Timer{std::chrono::steady_clock::now(), ticket});
            return;
        }
    }
}

bool ProbeReactor::begin(DescriptorWait& wait)
{
    return wait.deadline.passed();
}

bool ProbeReactor::suspend(DescriptorWait& wait, std::coroutine_handle<> check)
{
    // Tickets of waits that have already ended are dropped from the front.
    while (!descriptorWaits_.empty() && parked_.count(descriptorWaits_.front()) == 0)
        descriptorWaits_.pop_front();
    const std::uint64_t ticket = nextTicket_++;
    parked_.insert_or_assign(ticket, Parked{WaitKind::Descriptor, current_, check, &wait, -1, 0, {}});
    descriptorWaits_.push_back(ticket);
    // Another part of the program may close a descriptor too: try again
    // after a while even when none of our checks ends.
    timers_.push(Timer{std::min(wait.deadline.end(), std::chrono::steady_clock::now() + kDescriptorRetry), ticket});
    return true;
}
