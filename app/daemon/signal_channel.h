#pragma once
// Signals as readable events: the given signals are blocked and read from a
// signalfd on the main loop, so no work ever runs in a signal handler. Made
// before any thread starts, since threads inherit the blocked set and a
// signal the kernel may deliver to any thread would otherwise go to one that
// does not block it.
#include <signal.h>

#include <initializer_list>
#include <optional>

#include "core/unique_fd.h"

class SignalChannel {
public:
    /// Blocks the signals and opens the descriptor; valid() tells whether it worked.
    explicit SignalChannel(std::initializer_list<int> signals);
    /// Closes the descriptor and restores the mask found at construction.
    ~SignalChannel();
    SignalChannel(const SignalChannel&) = delete;
    SignalChannel& operator=(const SignalChannel&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    /// The next pending signal, without waiting.
    std::optional<int> take();

private:
    sigset_t previous_{};
    UniqueFd fd_;
};
