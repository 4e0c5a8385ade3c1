/*
 * Serves blocking name lookups from a loop thread that drives a LoopResolver on an epoll set. A
 * caller posts a task that starts the lookup on the loop, then waits on a shared Call until the
 * answer or its deadline. post starts the thread from the caller's thread when none runs. The
 * thread drains queued tasks and socket events, and after kIdleEnd without work it returns,
 * closing the epoll and eventfd descriptors but keeping names_. mutex_ guards tasks_, running_,
 * stopping_ and the descriptors' lifetime between post and run.
 */
#include "engine/name_service.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <system_error>

#include "engine/loop_resolver.h"
#include "model/host_address.h"

namespace {

using Clock = std::chrono::steady_clock;

// Epoll tickets: 0 marks the eventfd, and a socket's ticket carries its fd with the top bit set,
// so even fd 0 cannot be mistaken for the wake ticket.
constexpr std::uint64_t kWakeTicket = 0;
constexpr std::uint64_t kSocketBit = std::uint64_t{1} << 63;
// A loop without lookups or callers for this long ends, closing its
// descriptors; a blocking caller seldom comes alone, so it starts seldom.
constexpr auto kIdleEnd = std::chrono::milliseconds(200);

// One blocking caller's request, shared with the loop.
struct Call {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<SocketAddress> address;
    std::uint64_t id = 0;  // the LoopResolver's, while pending

    void finish(std::optional<SocketAddress> result)
    {
        {
            std::lock_guard lock(mutex);
            done = true;
            address = std::move(result);
        }
        answered.notify_all();
    }
};

}  // namespace

std::shared_ptr<NameService> NameService::forThisNamespace()
{
    static std::mutex mutex;
    static std::map<ino_t, std::shared_ptr<NameService>> services;
    struct stat ns {};
    // Keyed by the inode of the calling thread's network namespace; when /proc cannot be read,
    // every such caller shares key 0. Entries are never erased, so each service lives as long as
    // the process.
    const ino_t key = ::stat("/proc/thread-self/ns/net", &ns) == 0 ? ns.st_ino : 0;
    std::lock_guard lock(mutex);
    auto& service = services[key];
    if (!service) {
        service = std::make_shared<NameService>();
        service->self_ = service;
    }
    return service;
}

NameService::NameService() = default;

NameService::~NameService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (wake_) {
            const std::uint64_t one = 1;
            // Wakes the loop so it sees stopping_ and returns before the join below.
            [[maybe_unused]] const ssize_t woken = ::write(wake_.get(), &one, sizeof one);
        }
    }
    if (thread_.joinable())
        thread_.join();
}

void NameService::post(std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    tasks_.push_back(std::move(task));
    if (!running_) {
        // Made from a caller's thread, so that it joins the caller's network
        // namespace (the one this service is for).
        if (thread_.joinable())
            thread_.join();  // it has ended, or is about to
        epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
        wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.u64 = kWakeTicket;
        if (!epoll_ || !wake_ || ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &watch) != 0) {
            // No loop to be had: the callers wait out their deadlines.
            tasks_.clear();
            epoll_.reset();
            wake_.reset();
            return;
        }
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    const std::uint64_t one = 1;
    // Pulls the loop out of epoll_wait so it picks up the new task.
    [[maybe_unused]] const ssize_t woken = ::write(wake_.get(), &one, sizeof one);
}

void NameService::watch(int fd, bool readable, bool writable)
{
    if (!readable && !writable) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        return;
    }
    epoll_event watch{};
    watch.events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
    watch.data.u64 = kSocketBit | static_cast<std::uint64_t>(fd);
    // MOD fails for an fd not yet in the set, so a new socket falls through to ADD.
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &watch) != 0)
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &watch);
}

void NameService::run()
{
    std::weak_ptr<NameService> self = self_;
    // Created once and kept across loop restarts, so what its caches hold outlives an idle end.
    if (!names_)
        names_ = std::make_unique<LoopResolver>(LoopResolver::Hooks{
            [this](int fd, bool readable, bool writable) { watch(fd, readable, writable); },
            [self](std::function<void()> task) {
                if (const auto service = self.lock())
                    service->post(std::move(task));
            }});
    auto busyAt = Clock::now();
    epoll_event events[64];
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            std::uint64_t count = 0;
            // Reading the nonblocking eventfd resets its count. When nothing was written, the read
            // just fails, and tasks_ is swapped out either way.
            [[maybe_unused]] const ssize_t drained = ::read(wake_.get(), &count, sizeof count);
            tasks.swap(tasks_);
            const bool idle = tasks.empty() && names_->lookupsRunning() == 0;
            // Idleness is judged, and running_ cleared, under the same lock post takes, so a task
            // posted afterwards starts a fresh thread instead of waiting in an abandoned queue.
            if (stopping_ || (idle && Clock::now() - busyAt >= kIdleEnd)) {
                names_->closeChannels();
                epoll_.reset();
                wake_.reset();
                running_ = false;
                return;
            }
        }
        if (!tasks.empty() || names_->lookupsRunning() != 0)
            busyAt = Clock::now();
        for (auto& task : tasks)
            task();
        auto next = names_->nextTimeout();
        const auto idleEnd = busyAt + kIdleEnd;
        // Wakes no later than the idle end, so an idle loop exits on time even when the resolver
        // has no timeout pending.
        if (!next || idleEnd < *next)
            next = idleEnd;
        // Rounded up so the wait never ends a moment before the due time and spins; for example,
        // 0.3 ms left becomes 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        const int n = ::epoll_wait(epoll_.get(), events, 64, static_cast<int>(std::max<long long>(0, left)));
        for (int i = 0; i < n; ++i) {
            const std::uint64_t ticket = events[i].data.u64;
            if (ticket & kSocketBit)
                names_->onSocket(static_cast<int>(ticket & ~kSocketBit),
                                 (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0,
                                 (events[i].events & EPOLLOUT) != 0);
        }
        if (const auto due = names_->nextTimeout(); due && *due <= Clock::now())
            names_->onTimeouts();
    }
}

std::optional<SocketAddress> NameService::resolve(const std::string& host, std::uint16_t port, int family,
                                                  int socketType, const Deadline& deadline)
{
    // Address literals need neither the loop nor the network.
    if (auto numeric = BoundedResolver::literal(host, port, family, socketType))
        return numeric;
    // A literal that does not suit the family or socket type fails here instead of being sent out
    // as a name.
    if (isAddressLiteral(host))
        return std::nullopt;
    auto call = std::make_shared<Call>();
    post([this, call, host, port, family, socketType] {
        auto started = names_->resolve(host, port, family, socketType, [call](std::optional<SocketAddress> address) {
            call->finish(std::move(address));
        });
        if (started.immediate) {
            call->finish(std::move(started.address));
            return;
        }
        std::lock_guard lock(call->mutex);
        call->id = started.id;
    });
    std::unique_lock lock(call->mutex);
    if (call->answered.wait_until(lock, deadline.end(), [&] { return call->done; }))
        return std::move(call->address);
    lock.unlock();
    // Given up: the lookup goes on for the next caller.
    post([this, call] {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(call->mutex);
            // Tasks run in order, so the start task has stored the id by now unless it answered at
            // once; an answer that already came leaves nothing to give up.
            id = call->done ? 0 : call->id;
        }
        if (id != 0)
            names_->giveUp(id);
    });
    return std::nullopt;
}

std::optional<SocketAddress> resolveFirst(const std::string& host, std::uint16_t port, int family, int socketType,
                                          const Deadline& deadline)
{
    // The service is looked up on every call, so a thread that has moved to another network
    // namespace gets that namespace's loop.
    return NameService::forThisNamespace()->resolve(host, port, family, socketType, deadline);
}
