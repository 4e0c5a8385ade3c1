#pragma once
// Runs one command of an action: no shell, its own process group, a
// deadline after which the whole group is killed, its output kept up to a
// cap (the rest is read and thrown away so that the program never blocks).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct CommandOutcome {
    bool started = false;     ///< false: the program could not be started (see error)
    bool timedOut = false;    ///< killed at the deadline (or when told to stop)
    int exitStatus = -1;      ///< the exit status when it exited
    int signal = 0;           ///< the signal that ended it, else 0
    std::string output;       ///< standard output and error, at most the cap
    std::size_t outputTotal = 0;  ///< bytes it wrote in all
    std::string error;        ///< why it could not be started
};

class ActionCommand {
public:
    /// Starts argv[0] (searched in PATH when it has no slash) with argv,
    /// the process's environment plus extraEnvironment, standard input from
    /// /dev/null, and waits until it exits and its output ends, timeout
    /// passes, or stop is set. Blocks; run it on a worker thread.
    static CommandOutcome run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                              std::chrono::milliseconds timeout, std::size_t outputCap,
                              const std::atomic<bool>& stop);
};
