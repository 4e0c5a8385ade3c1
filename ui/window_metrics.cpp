/*
 * Keeps a metrics endpoint serving at the configured address, answering each scrape with a
 * snapshot of a book of scan results. The window records results into the book. The endpoint's
 * thread seeds the book from the database once and re-targets it whenever the store hands out a
 * different list.
 */
#include "ui/window_metrics.h"

#include <unistd.h>

#include "core/program_version.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"

namespace {

std::string machineName()
{
    // The buffer is zeroed and passed one byte short, so the name stays terminated even when
    // truncated; on failure the name is empty.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace

WindowMetrics::WindowMetrics(std::shared_ptr<TargetStore> targets, std::shared_ptr<DatabaseManager> database)
    : targets_(std::move(targets)), database_(std::move(database)),
      book_(machineName(), "tellurivane", programversion::number())
{
}

WindowMetrics::~WindowMetrics() { endpoint_.reset(); }

std::string WindowMetrics::apply(bool enabled, const std::string& listen)
{
    if (!enabled) {
        endpoint_.reset();
        listen_.clear();
        return {};
    }
    if (endpoint_ && listen == listen_)
        return {};
    endpoint_.reset();  // the old address is let go before the new one is bound
    listen_.clear();
    auto started = MetricsEndpoint::start(listen, [this] { return snapshot(); });
    // After a failed start the endpoint stays off and listen_ is empty, so applying the same
    // address again retries.
    if (auto* error = std::get_if<std::string>(&started))
        return *error;
    endpoint_ = std::move(std::get<std::unique_ptr<MetricsEndpoint>>(started));
    listen_ = listen;
    return {};
}

std::string WindowMetrics::address() const { return endpoint_ ? endpoint_->address() : std::string(); }

void WindowMetrics::record(const std::vector<ScanResult>& results) { book_.record(results); }

MetricsSnapshot WindowMetrics::snapshot()
{
    // On the endpoint's thread: the database and the target store may be
    // used from any thread.
    std::call_once(seeded_, [this] {
        if (database_)
            book_.seed(database_->loadOutcomeTotals());
    });
    if (targets_) {
        const auto targets = targets_->targets();
        // The lists are compared by pointer, so the book is re-targeted only when the store
        // returns a different list object.
        if (targets && targets != knownTargets_) {
            book_.setTargets(*targets);
            knownTargets_ = targets;
        }
    }
    return book_.snapshot();
}
