/*
 * Turns command-line check results into ScanResult records and collects them in arrival order. At
 * render time it feeds them all into a MetricsBook labelled with this machine's name and the
 * program version, then formats its snapshot as OpenMetrics.
 */
#include "app/check/check_metrics.h"

#include <unistd.h>

#include <ctime>

#include "core/program_version.h"
#include "engine/metrics_book.h"
#include "engine/metrics_format.h"

namespace {

std::string machineName()
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even if the name is
    // cut short; on failure the name is empty.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace

void CheckMetrics::add(const ScanResult& result) { results_.push_back(result); }

void CheckMetrics::add(const CheckRequest& check, const SensorResult& result)
{
    ScanResult r;
    r.hostname = check.host;
    r.svc_name = check.service.text;
    r.protocol = check.service.protocol;
    r.port = check.service.port;
    r.status = result.status;
    r.latency_ms = result.latency;
    r.latency_us = result.latencyUs;
    r.details = result.details;
    r.tls_days_left = result.tlsDaysLeft;
    r.tls_not_after = result.tlsNotAfter;
    // Each record is stamped with the wall-clock second it was added.
    r.scanned_at = static_cast<std::int64_t>(std::time(nullptr));
    results_.push_back(std::move(r));
}

std::string CheckMetrics::render() const
{
    MetricsBook book(machineName(), "tellurivane-check", programversion::number());
    book.record(results_);
    return renderMetrics(book.snapshot(), MetricsFormat::OpenMetrics);
}
