#pragma once
// A check of the probe engine as a coroutine that produces one value. It
// starts when first resumed or awaited; awaiting one from another runs it and
// comes back with its value (symmetric transfer: a chain of nested steps
// never deepens the stack). Whether a step ever suspends depends on the
// ProbeIo it awaits: a blocking one answers every wait at once, so the whole
// check runs straight through on the calling thread; the reactor's suspends
// it until its socket is ready, so thousands run on one thread.
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

template <class T>
class [[nodiscard]] ProbeTask {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr failure;
        std::coroutine_handle<> continuation;  ///< who awaits this step; none at the top

        ProbeTask get_return_object()
        {
            return ProbeTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }

        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept
            {
                const auto next = self.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }

        template <class U>
        void return_value(U&& result)
        {
            value.emplace(std::forward<U>(result));
        }
        void unhandled_exception() { failure = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    ProbeTask(ProbeTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    ProbeTask& operator=(ProbeTask&& other) noexcept
    {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ProbeTask(const ProbeTask&) = delete;
    ProbeTask& operator=(const ProbeTask&) = delete;
    ~ProbeTask() { destroy(); }

    /// Runs the task until it finishes or first waits; only for the top of a chain.
    void start() { handle_.resume(); }
    bool done() const { return handle_ && handle_.done(); }
    /// The value of a finished task; rethrows what escaped it.
    T take()
    {
        promise_type& p = handle_.promise();
        if (p.failure)
            std::rethrow_exception(p.failure);
        return std::move(*p.value);
    }

    // Awaiting runs the task and resumes the awaiting one with its value.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return take(); }

private:
    explicit ProbeTask(Handle handle) : handle_(handle) {}
    void destroy()
    {
        if (handle_)
            handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};
