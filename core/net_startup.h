#pragma once
// Process-wide network set-up and tear-down around the program's life.

/// Prepares the process for the probes' sockets; on POSIX it makes writes to
/// a closed connection fail with EPIPE instead of ending the process. Returns
/// true (the result is not relied on).
bool startNetworking();

/// Counterpart of startNetworking(); nothing to release on POSIX.
void stopNetworking();
