/*
 * Starts one program without a shell through posix_spawnp. Its standard input is /dev/null, and
 * its standard output and error share one pipe. It runs in a new process group with default signal
 * handling and an empty mask. A polling loop then alternates three checks: a non-blocking wait for
 * the exit, the deadline and stop flag, and short reads of the pipe that keep at most outputCap
 * bytes while counting them all. On timeout or stop, the whole group is killed with SIGKILL and
 * the child is reaped.
 */
#include "engine/action_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/unique_fd.h"

// The current process environment that mergedEnvironment copies from.
extern char** environ;

namespace {

// The C arrays posix_spawn wants, pointing into strings that outlive them.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    // The pointers stay valid only while texts is neither resized nor destroyed. The trailing null
    // is the terminator that argv and envp need.
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& e : extra)
            replaced = replaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            out.push_back(text);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// Pairs each init with its destroy, so every return from run releases the spawn objects.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&files_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&files_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t files_;
    posix_spawnattr_t attributes_;
};

}  // namespace

CommandOutcome ActionCommand::run(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extraEnvironment, std::chrono::milliseconds timeout,
                                  std::size_t outputCap, const std::atomic<bool>& stop)
{
    CommandOutcome outcome;
    if (argv.empty() || argv.front().empty()) {
        outcome.error = "no program given";
        return outcome;
    }
    int ends[2];
    // O_CLOEXEC keeps both ends out of any other program started meanwhile. dup2 onto 1 and 2
    // gives the child copies without that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        outcome.error = std::strerror(errno);
        return outcome;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.files_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.files_, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.files_, writeEnd.get(), 2);
    // Its own process group, so that a timeout ends what it started too;
    // default signal handling and an empty mask, whatever this process uses.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&setup.attributes_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child's pid its group id, which is what kill(-pid, ...) below targets.
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
    posix_spawnattr_setsigmask(&setup.attributes_, &none);
    // With a full set, every signal this process handles is reset to its default in the child.
    posix_spawnattr_setsigdefault(&setup.attributes_, &all);

    // These are copies because pointersTo needs mutable strings that live until the spawn returns.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = mergedEnvironment(extraEnvironment);
    std::vector<char*> argPointers = pointersTo(args);
    std::vector<char*> envPointers = pointersTo(environment);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args.front().c_str(), &setup.files_, &setup.attributes_,
                                       argPointers.data(), envPointers.data());
    // The read end reports end of output only once no write end is open, so the parent's copy must
    // go.
    writeEnd.reset();
    if (spawned != 0) {
        // posix_spawnp returns its error number rather than setting errno.
        outcome.error = std::strerror(spawned);
        return outcome;
    }
    outcome.started = true;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // Once the program has exited, its output gets a moment to end: a
    // child it left behind may hold the pipe open for good.
    constexpr auto kDrainAfterExit = std::chrono::milliseconds(200);
    std::optional<Clock::time_point> exitedAt;
    int waitStatus = 0;
    bool outputEnded = false;
    char buffer[8192];
    for (;;) {
        if (!exitedAt) {
            const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
            if (done == pid)
                exitedAt = Clock::now();
        }
        const auto now = Clock::now();
        // Ends normally once the child has been reaped and either its output has ended or 200 ms
        // have passed since the exit.
        if ((exitedAt && (outputEnded || now - *exitedAt >= kDrainAfterExit)))
            break;
        // A stop request is handled like the deadline, so timedOut also means stopped.
        if (now >= deadline || stop.load()) {
            outcome.timedOut = true;
            break;
        }
        if (outputEnded) {
            ::usleep(10 * 1000);
            continue;
        }
        pollfd p{readEnd.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Short waits: the exit and the stop flag are looked at between them.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
        // Both a poll timeout and a poll error just start the next round of checks.
        if (r <= 0)
            continue;
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            // outputTotal counts every byte, while output is cut at the cap. With cap 100, 90 kept
            // and n = 30, 10 bytes are appended and the total grows by 30.
            outcome.outputTotal += static_cast<std::size_t>(n);
            if (outcome.output.size() < outputCap)
                outcome.output.append(buffer, std::min(static_cast<std::size_t>(n), outputCap - outcome.output.size()));
        } else if (n == 0 || errno != EINTR) {
            outputEnded = true;
        }
    }
    if (outcome.timedOut) {
        ::kill(-pid, SIGKILL);
        if (!exitedAt)
            ::waitpid(pid, &waitStatus, 0);
        return outcome;
    }
    // When neither case applies, exitStatus stays -1 and signal stays 0.
    if (WIFEXITED(waitStatus))
        outcome.exitStatus = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        outcome.signal = WTERMSIG(waitStatus);
    return outcome;
}
