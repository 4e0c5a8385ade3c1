/*
 * Turns outage start and end notices into jobs for two worker pools, one for commands and one for
 * webhooks. Both pools share one mutex, one wake condition and one idle condition. fire queues a
 * job unless the pool's queue is full or stopping has begun. A worker takes the front job, runs it
 * with the lock released, and logs the result line, also passing it to the optional report
 * callback. The destructor sets stop, discards queued jobs and joins every worker, and waitIdle
 * blocks until both queues are empty and no job runs.
 */
#include "engine/action_dispatcher.h"

#include "core/logger.h"
#include "engine/action_command.h"

namespace {

// Output as one log line: control characters shown as spaces, no line breaks.
std::string printable(const std::string& text)
{
    // Bytes 0x80 and above are kept, so UTF-8 text passes through. "ok\r\n" becomes "ok" once the
    // trailing spaces are trimmed.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string what(const ActionEvent& event)
{
    return std::string(event.started ? "outage start" : "outage end") + " of " + event.host + " " + event.service;
}

}  // namespace

ActionDispatcher::ActionDispatcher(Limits limits) : limits_(std::move(limits))
{
    ActionWebhook::initGlobal();
    // Each pool gets at least one worker, even when its limit is 0.
    for (std::size_t i = 0; i < std::max<std::size_t>(limits_.commandWorkers, 1); ++i)
        commands_.workers.emplace_back([this] { work(commands_); });
    for (std::size_t i = 0; i < std::max<std::size_t>(limits_.webhookWorkers, 1); ++i)
        webhooks_.workers.emplace_back([this] { work(webhooks_); });
}

ActionDispatcher::~ActionDispatcher()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // Jobs still queued are discarded. Running jobs see stop_ through the stop flag they were
        // given, so commands end early and are reported as killed.
        commands_.queue.clear();
        webhooks_.queue.clear();
    }
    wake_.notify_all();
    for (Pool* pool : {&commands_, &webhooks_})
        for (std::thread& worker : pool->workers)
            worker.join();
}

void ActionDispatcher::outageChanged(const std::vector<Action>& actions, const std::string& host,
                                     const std::string& service, const std::string& status,
                                     const std::string& detail, const std::string& since, bool started)
{
    ActionEvent event;
    event.host = host;
    event.service = service;
    event.status = status;
    event.detail = detail;
    event.since = since;
    event.started = started;
    for (const Action& action : actions)
        if (started ? action.onStart : action.onEnd)
            fire(action, event);
}

void ActionDispatcher::fire(const Action& action, const ActionEvent& event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            return;
        Pool& pool = action.kind == Action::Kind::Command ? commands_ : webhooks_;
        // The cap applies per pool. When a queue is full, the new job is dropped and a warning is
        // logged.
        if (pool.queue.size() >= limits_.queued) {
            gLogger.log(LogLevel::Warn, "Action for %s dropped: %zu runs are already waiting", what(event).c_str(),
                        pool.queue.size());
            return;
        }
        pool.queue.push_back(Job{action, event});
    }
    // notify_all because workers of both pools wait on the same condition and only one pool has
    // work.
    wake_.notify_all();
}

bool ActionDispatcher::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false when the timeout passes before both pools are idle.
    return idle_.wait_for(lock, timeout, [this] {
        return commands_.queue.empty() && webhooks_.queue.empty() && commands_.running == 0 &&
               webhooks_.running == 0;
    });
}

void ActionDispatcher::work(Pool& pool)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !pool.queue.empty(); });
        // Stop is tested before the queue, so a waking worker leaves without taking more jobs.
        if (stop_)
            return;
        Job job = std::move(pool.queue.front());
        pool.queue.pop_front();
        ++pool.running;
        // The lock is released while the job runs, so fire, waitIdle and the other workers are not
        // held up.
        lock.unlock();
        run(job);
        lock.lock();
        --pool.running;
        // Notified after every job, so waitIdle rechecks its condition.
        idle_.notify_all();
    }
}

void ActionDispatcher::run(const Job& job)
{
    if (job.action.kind == Action::Kind::Command)
        runCommand(job);
    else
        runWebhook(job);
}

void ActionDispatcher::runCommand(const Job& job)
{
    const std::vector<std::string> argv = expandPlaceholders(job.action.argv, job.event);
    const CommandOutcome out = ActionCommand::run(argv, eventEnvironment(job.event),
                                                  std::chrono::milliseconds(job.action.timeoutMs),
                                                  limits_.outputBytes, stop_);
    const std::string program = argv.empty() ? std::string() : argv.front();
    std::string line = "Action command '" + program + "' for " + what(job.event) + ": ";
    bool ok = false;
    if (!out.started) {
        line += "could not start (" + out.error + ")";
    } else if (out.timedOut) {
        line += "killed after " + std::to_string(job.action.timeoutMs) + " ms";
    } else if (out.signal != 0) {
        line += "ended by signal " + std::to_string(out.signal);
    } else {
        // Only exit status 0 counts as success; a failed start, a timeout or a signal is logged as
        // a warning.
        ok = out.exitStatus == 0;
        line += "exit status " + std::to_string(out.exitStatus);
    }
    if (out.outputTotal > 0) {
        line += "; output: " + printable(out.output);
        // When output was cut at the cap, the full byte count is appended, e.g. "... (9000 bytes
        // in all)".
        if (out.outputTotal > out.output.size())
            line += " ... (" + std::to_string(out.outputTotal) + " bytes in all)";
    }
    emit(line, ok);
}

void ActionDispatcher::runWebhook(const Job& job)
{
    const WebhookOutcome out = ActionWebhook::post(job.action.url, eventDocument(job.event),
                                                   std::chrono::milliseconds(job.action.timeoutMs),
                                                   limits_.webhook, stop_);
    std::string line = "Action webhook " + redactedUrl(job.action.url) + " for " + what(job.event) + ": ";
    if (out.delivered)
        line += "delivered (HTTP " + std::to_string(out.httpStatus) + ")";
    else
        line += "failed (" + out.error + ")";
    // attempts == 1 reads "1 attempt"; any other count takes the plural.
    line += ", " + std::to_string(out.attempts) + (out.attempts == 1 ? " attempt" : " attempts");
    emit(line, out.delivered);
}

void ActionDispatcher::emit(const std::string& line, bool ok)
{
    gLogger.log(ok ? LogLevel::Info : LogLevel::Warn, "%s", line.c_str());
    // report_ is optional; without it the result only goes to the log.
    if (report_)
        report_(line, ok);
}
