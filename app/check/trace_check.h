#pragma once
// tellurivane-check --trace HOST: one path trace, printed as text or JSON.
#include <ostream>

#include "app/check/check_options.h"

/// Traces the path to options.traceHost and prints it; the exit status: 0
/// when the host answered, 1 when the trace ended before it (or could not
/// run: the reason goes to err).
int runTraceCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
