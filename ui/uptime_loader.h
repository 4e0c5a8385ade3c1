#pragma once
// Runs the uptime queries of the target list on a thread of its own, so that
// a long history never holds up the window, and hands the figures back on the
// GUI thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/uptime_tally.h"

class DatabaseManager;
class wxEvtHandler;

class UptimeLoader {
public:
    /// Called on the GUI thread with the hosts asked for and one figure each
    /// (negative: no data).
    using Done = std::function<void(const std::vector<std::string>& hosts,
                                    const std::vector<double>& uptimes)>;

    /// Results are delivered through owner, which must outlive this object.
    explicit UptimeLoader(wxEvtHandler* owner);
    /// Waits for a query that is running; queued ones are dropped.
    ~UptimeLoader();
    UptimeLoader(const UptimeLoader&) = delete;
    UptimeLoader& operator=(const UptimeLoader&) = delete;

    /// Queues a query for the window from since (0: all time) at the wall-clock
    /// time now. Only the newest waiting query is kept: one asked for while
    /// another runs replaces any that waits behind it.
    void request(std::shared_ptr<DatabaseManager> database, std::vector<std::string> hosts,
                 std::int64_t since, std::int64_t now, Done done);
    /// True while a query runs or waits.
    bool busy() const;

private:
    struct Job {
        std::shared_ptr<DatabaseManager> database;
        std::vector<std::string> hosts;
        std::int64_t since = 0;
        std::int64_t now = 0;
        Done done;
    };
    void run();

    wxEvtHandler* owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> waiting_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
    // The loader thread's own: what earlier queries counted.
    UptimeTally tally_;
};
