/*
 * Turns signals into reads: the constructor blocks them and opens a non-blocking signalfd, take()
 * reads one pending signal per call, and the destructor closes the descriptor before restoring the
 * mask.
 */
#include "app/daemon/signal_channel.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

SignalChannel::SignalChannel(std::initializer_list<int> signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals)
        sigaddset(&set, signal);
    if (pthread_sigmask(SIG_BLOCK, &set, &previous_) != 0)
        return;
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

SignalChannel::~SignalChannel()
{
    fd_.reset();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::optional<int> SignalChannel::take()
{
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(fd_.get(), &info, sizeof info);
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN when none is pending, or a short read, gives no signal.
        if (n != static_cast<ssize_t>(sizeof info))
            return std::nullopt;
        return static_cast<int>(info.ssi_signo);
    }
}
