#pragma once
// Slow work off the GUI thread, its result back on it: run(owner, work, done)
// calls work on the runner's own thread, then done(result) on the GUI thread,
// but only while owner still exists and the work has not been cancelled.
//
// The runner belongs to one window (or other GUI object) and is used from the
// GUI thread only. Its destructor drops the work not yet started and waits for
// the running one, so work should look at its stop token between steps.
#include <wx/app.h>
#include <wx/event.h>
#include <wx/weakref.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

class BackgroundRunner {
public:
    BackgroundRunner() = default;
    ~BackgroundRunner();
    BackgroundRunner(const BackgroundRunner&) = delete;
    BackgroundRunner& operator=(const BackgroundRunner&) = delete;

    /// Queues work(std::stop_token) -> Result behind earlier work; done(Result)
    /// follows on the GUI thread unless owner has gone or cancel() came first.
    template <typename Work, typename Done>
    void run(wxEvtHandler* owner, Work work, Done done);

    /// Nothing queued or running so far will be delivered; running work is
    /// asked to stop.
    void cancel();

private:
    // Created and destroyed on the GUI thread: the weak reference registers
    // itself with the owner, which only the GUI thread may touch.
    template <typename Result>
    struct Delivery {
        Delivery(wxEvtHandler* owner, std::function<void(Result)> done) : owner(owner), done(std::move(done)) {}
        wxWeakRef<wxEvtHandler> owner;
        std::function<void(Result)> done;
        std::optional<Result> result;
    };

    struct Job {
        std::stop_source stop;
        std::function<void()> body;
    };

    void submit(Job job);
    void loop();
    static void logFailure(const char* what);

    /// Queues fn on the GUI thread so that the event holds the only copy of it.
    template <typename Fn>
    static void postToGuiThread(Fn&& fn);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::stop_source running_;
    bool stopping_ = false;
    std::thread thread_;
};

template <typename Work, typename Done>
void BackgroundRunner::run(wxEvtHandler* owner, Work work, Done done)
{
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    auto delivery = std::make_shared<Delivery<Result>>(owner, std::move(done));
    Job job;
    job.body = [work = std::move(work), delivery = std::move(delivery), token = job.stop.get_token()]() mutable {
        // Once the delivery is queued this thread must hold no reference to
        // it: the last one is released on the GUI thread.
        auto handoff = std::move(delivery);
        if (!token.stop_requested()) {
            try {
                handoff->result = work(token);
            } catch (const std::exception& e) {
                logFailure(e.what());
            } catch (...) {
                logFailure("unknown exception");
            }
        }
        postToGuiThread([handoff = std::move(handoff), token] {
            if (handoff->owner && handoff->result && !token.stop_requested())
                handoff->done(std::move(*handoff->result));
        });
    };
    submit(std::move(job));
}

template <typename Fn>
void BackgroundRunner::postToGuiThread(Fn&& fn)
{
    wxEvtHandler* app = wxAppConsole::GetInstance();
    if (app == nullptr)
        return;
    using Event = wxAsyncMethodCallEventFunctor<std::decay_t<Fn>>;
    wxEvent* event = nullptr;
    {
        // The event copies fn; the local is gone before the event is queued,
        // so the GUI thread cannot see a second owner of what fn captured.
        std::decay_t<Fn> local = std::forward<Fn>(fn);
        event = new Event(app, local);
    }
    app->QueueEvent(event);
}
