#pragma once
// The path to a host, hop by hop, as one more check over a ProbeIo: on the
// reactor it is a parked coroutine with one socket, not a thread.
//
// Round one walks the hop limits up in batches until the host answers or
// kMaxSilentRun limits in a row stay silent; two more rounds probe every
// limit up to there once again, for loss and round-trip figures. The whole
// trace keeps within its time and probe budget, and its probes within the
// process-wide pace (TraceProbePace).
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/probe_io.h"
#include "engine/probe_task.h"
#include "engine/trace_socket.h"
#include "model/path_trace_record.h"

class TraceProbePace;

struct TraceLimits {
    int maxTtl = 30;
    int rounds = 3;
    int maxSilentRun = 5;  ///< limits in a row without an answer that end round one
    int maxProbes = 90;
    std::chrono::milliseconds budget{5000};
    /// How long a batch of probes waits for its last answers.
    std::chrono::milliseconds answerWait{800};
    int batch = 5;  ///< limits probed at once in round one
};

namespace checks {

/// Traces the route to host (a name or address; family as for the other
/// checks) with the method (Auto: the least privileged socket that opens).
/// pace may be null (no pace beyond the budget); once *cancel (may be null)
/// is set, the trace ends within a tenth of a second with what it has.
ProbeTask<TraceResult> trace(ProbeIo& io, std::string host, int family = AF_UNSPEC,
                             TraceMethod method = TraceMethod::Auto, TraceLimits limits = {},
                             TraceProbePace* pace = nullptr, const std::atomic<bool>* cancel = nullptr);

}  // namespace checks
