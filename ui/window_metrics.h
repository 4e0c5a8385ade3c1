#pragma once
// The window's own metrics endpoint: serves the results the window takes
// from its scheduler, while the preference is on. The counters start from
// the database's totals, read on the endpoint's thread at the first scrape
// so that switching it on never holds up the window.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/metrics_book.h"
#include "engine/metrics_endpoint.h"
#include "model/scan_result.h"
#include "model/target.h"

class DatabaseManager;
class TargetStore;

class WindowMetrics {
public:
    WindowMetrics(std::shared_ptr<TargetStore> targets, std::shared_ptr<DatabaseManager> database);
    ~WindowMetrics();
    WindowMetrics(const WindowMetrics&) = delete;
    WindowMetrics& operator=(const WindowMetrics&) = delete;

    /// Serves at listen when enabled, else stops. Empty when that worked,
    /// else why it could not listen (the endpoint is then off).
    std::string apply(bool enabled, const std::string& listen);
    /// Whether it is serving now.
    bool serving() const { return endpoint_ != nullptr; }
    /// The address it serves at ("" when off).
    std::string address() const;

    /// Results the window took from its scheduler.
    void record(const std::vector<ScanResult>& results);

private:
    MetricsSnapshot snapshot();

    std::shared_ptr<TargetStore> targets_;
    std::shared_ptr<DatabaseManager> database_;
    MetricsBook book_;
    std::once_flag seeded_;
    std::shared_ptr<const std::vector<Target>> knownTargets_;  // what the book last followed (endpoint thread)
    std::string listen_;
    std::unique_ptr<MetricsEndpoint> endpoint_;
};
