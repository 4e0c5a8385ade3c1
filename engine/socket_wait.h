#pragma once
// poll() on one descriptor for at most what is left of a deadline.
#include <cerrno>

#include "engine/deadline.h"

enum class WaitResult { Ready, TimedOut, Failed };

/// Waits for any of events (POLLIN, POLLOUT); Ready also when the socket
/// reports an error or hang-up, which the next call on it then returns.
WaitResult waitFor(int fd, short events, const Deadline& deadline);

/// True for the errors after which a non-blocking call is simply tried again.
inline bool isTransientSocketError(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

/// A send refused for a limit of this machine's, not the peer's: no buffer
/// or memory to spare right now (a full send queue of the network card,
/// say). Worth trying again a little later.
inline bool isOwnSendLimit(int error)
{
    return error == ENOBUFS || error == ENOMEM || error == EAGAIN || error == EWOULDBLOCK;
}
