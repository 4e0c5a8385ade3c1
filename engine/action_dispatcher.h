#pragma once
// Runs the actions of outage changes off the caller's thread: the alarm
// code calls outageChanged() and goes on at once. Commands and webhooks
// have their own few workers, so a hook that never answers cannot hold up
// a command, and neither can hold up probes or the window. What each run
// did goes to the log (URLs without their secrets) and to the report
// callback, on a worker thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/action_event.h"
#include "engine/action_webhook.h"
#include "model/action.h"

class ActionDispatcher {
public:
    struct Limits {
        std::size_t commandWorkers = 3;   ///< commands running at once
        std::size_t webhookWorkers = 3;   ///< webhooks in flight at once
        std::size_t queued = 200;         ///< waiting runs beyond which new ones are dropped (and logged)
        std::size_t outputBytes = 4096;   ///< of a command's output, kept for the log
        WebhookPolicy webhook;
    };
    /// One line about one run, as the log shows it.
    using Report = std::function<void(const std::string& line, bool ok)>;

    explicit ActionDispatcher(Limits limits);
    ActionDispatcher() : ActionDispatcher(Limits{}) {}
    /// Stops: runs still waiting are dropped, running commands are killed,
    /// webhook attempts are cut short; returns once the workers have ended.
    ~ActionDispatcher();
    ActionDispatcher(const ActionDispatcher&) = delete;
    ActionDispatcher& operator=(const ActionDispatcher&) = delete;

    /// Sets where reports go besides the log (before the first run).
    void setReport(Report report) { report_ = std::move(report); }

    /// An outage started or ended: runs every action of the list that asks
    /// for this kind of change. Never blocks.
    void outageChanged(const std::vector<Action>& actions, const std::string& host, const std::string& service,
                       const std::string& status, const std::string& detail, const std::string& since,
                       bool started);
    /// Runs one action now with the given event, whatever its onStart/onEnd
    /// (the "Test" button). Never blocks.
    void fire(const Action& action, const ActionEvent& event);

    /// Waits until nothing is queued or running; false when timeout passed first.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    struct Job {
        Action action;
        ActionEvent event;
    };
    struct Pool {
        std::deque<Job> queue;
        std::vector<std::thread> workers;
        std::size_t running = 0;
    };

    void work(Pool& pool);
    void run(const Job& job);
    void runCommand(const Job& job);
    void runWebhook(const Job& job);
    void emit(const std::string& line, bool ok);

    Limits limits_;
    Report report_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Pool commands_;
    Pool webhooks_;
};
