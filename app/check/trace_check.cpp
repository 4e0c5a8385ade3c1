/*
 * Runs one path trace to options.traceHost on the calling thread and prints the result. JSON is
 * printed whether or not the trace failed. Text is printed only for a trace without error, and the
 * error otherwise goes to err.
 */
#include "app/check/trace_check.h"

#include "engine/path_trace.h"
#include "engine/probe_checks.h"
#include "engine/trace_probe_pace.h"
#include "model/path_trace_text.h"

int runTraceCheck(const CheckOptions& options, std::ostream& out, std::ostream& err)
{
    // The same check the window's reactor runs, here straight through on
    // this thread.
    const TraceResult trace = checks::runBlocking(checks::trace(BlockingProbeIo::instance(), options.traceHost,
                                                                AF_UNSPEC, TraceMethod::Auto, TraceLimits{},
                                                                &TraceProbePace::shared()));
    if (options.json)
        out << traceJson(trace) << '\n';
    else if (trace.error.empty())
        out << traceText(trace);
    if (!trace.error.empty() && !options.json)
        err << "tellurivane-check: " << trace.host << ": " << trace.error << '\n';
    // The status depends only on reached: a trace that stopped short without any error still
    // returns 1.
    return trace.reached ? 0 : 1;
}
