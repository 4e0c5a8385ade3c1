#include "engine/metrics_textfile.h"

#include "core/atomic_write.h"
#include "engine/metrics_format.h"

std::string writeMetricsTextfile(const std::string& dir, const MetricsSnapshot& snapshot)
{
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + kMetricsTextfileName;
    // The temporary file beside it does not end in ".prom", so the collector
    // never reads it half-written.
    switch (writeFileAtomically(path, renderMetrics(snapshot, MetricsFormat::PrometheusText))) {
    case AtomicWriteResult::Written: return {};
    case AtomicWriteResult::CannotCreate: return "cannot create a file in " + dir;
    case AtomicWriteResult::WriteFailed: return "cannot write " + path;
    case AtomicWriteResult::ForeignLink: return path + " is a link another user could have planted";
    }
    return "cannot write " + path;
}
