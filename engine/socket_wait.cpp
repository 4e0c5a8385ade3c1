#include "engine/socket_wait.h"

#include <poll.h>

#include <cerrno>

WaitResult waitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        const int left = deadline.remainingMs();
        if (left <= 0)
            return WaitResult::TimedOut;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, left);
        if (n > 0)
            return WaitResult::Ready;
        if (n == 0)
            continue;  // the loop re-reads the clock: poll may wake a little early
        if (errno != EINTR)
            return WaitResult::Failed;
    }
}
