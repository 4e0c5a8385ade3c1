/*
 * Runs the program at kProgram in a forked child and lets a test read its stderr and wait on it.
 * The constructor builds argv and the merged environment before fork. It points the child's stderr
 * at the write end of a pipe, then starts a reader thread on the read end. That thread appends
 * whole lines to lines_ and sets eof_ under mutex_, notifying signal_ each time; waitForLine
 * sleeps on that, and lines(), text() and count() read copies taken under the same lock.
 * waitForExit reaps the child into status_ and then joins the reader, and the destructor kills and
 * reaps only while status_ is still empty.
 */
#pragma once
// The real tellurivaned as a child process: started with chosen arguments,
// environment and descriptor limits, its stderr gathered line by line on a
// thread, signalled and waited for with a deadline. Killed if a test leaves
// it running.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace daemon_test {

// TV_BIN_DIR must expand to a string literal, since it is joined to the file name by literal
// concatenation.
inline const std::string kProgram = TV_BIN_DIR "/tellurivaned";

class DaemonProcess {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        rlim_t soft = 0;  ///< 0: as inherited
        // Used only when soft is set: 0 keeps the inherited hard limit and changes only the soft
        // one, otherwise both are set, for example {1024, 1024}.
        rlim_t hard = 0;
    };

    struct Start {
        // Arguments after the program path, which always becomes argv[0].
        std::vector<std::string> args;
        /// "NAME=value" entries added to this process's environment (one of
        /// the same name replaces it).
        std::vector<std::string> env;
        Limits limits;
        /// Sets JOURNAL_STREAM to the stderr pipe, as systemd does for a
        /// service whose output goes to the journal.
        bool journal = false;
    };

    // Same as a Start with no extra environment, inherited limits and no JOURNAL_STREAM.
    explicit DaemonProcess(const std::vector<std::string>& args) : DaemonProcess(Start{args, {}, {}, false}) {}

    explicit DaemonProcess(Start start)
    {
        const std::vector<std::string>& args = start.args;
        std::vector<std::string> env = start.env;
        const Limits limits = start.limits;
        int pipeFds[2];
        // If the pipe cannot be made nothing is started: pid_ and readFd_ stay -1 and no reader
        // thread exists. O_CLOEXEC keeps both ends out of the executed program; only the copy dup2
        // puts on stderr, which lacks the flag, survives execve.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        if (start.journal) {
            struct stat st {};
            ::fstat(pipeFds[1], &st);
            // The child's stderr is a copy of this same write end, so its device and inode equal
            // these two numbers.
            env.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
        }
        std::vector<std::string> argStrings{kProgram};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& own : env)
                replaced = replaced || entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1);
            if (!replaced)
                envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        // The pointers point into argStrings and envStrings, which must stay unchanged until
        // execve; building them before fork leaves the child nothing to allocate before exec.
        std::vector<char*> argv;
        for (auto& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        started_ = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], STDERR_FILENO);
            // stdin and stdout go to /dev/null, so only stderr reaches the pipe.
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            if (limits.soft != 0) {
                const rlimit limit{limits.soft, limits.hard != 0 ? limits.hard : limits.soft};
                if (limits.hard != 0)
                    ::setrlimit(RLIMIT_NOFILE, &limit);
                else {
                    // Only the soft limit changes: {1024, 0} under an inherited hard limit of
                    // 524288 gives soft 1024, hard 524288.
                    rlimit now{};
                    ::getrlimit(RLIMIT_NOFILE, &now);
                    now.rlim_cur = limits.soft;
                    ::setrlimit(RLIMIT_NOFILE, &now);
                }
            }
            // The test binary may block signals; the program starts clean.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The write end was closed first, so the reader sees end of file once the child's stderr
        // and any copy it handed on are closed.
        readFd_ = pipeFds[0];
        // Started last, after readFd_ is set, because readLines reads it at once.
        reader_ = std::thread([this] { readLines(); });
    }

    ~DaemonProcess()
    {
        // Killing before the join is what lets the join return, since the reader ends only at end
        // of file.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int raw = 0;
            ::waitpid(pid_, &raw, 0);
        }
        if (reader_.joinable())
            reader_.join();
        if (readFd_ >= 0)
            ::close(readFd_);
    }

    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    /// Every stderr line so far.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Every line ends with a newline, the last included; no lines give an empty string.
    std::string text() const
    {
        std::string out;
        for (const std::string& line : lines())
            out += line + "\n";
        return out;
    }
    /// Lines holding the text.
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (const std::string& line : lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    /// Waits until at least `times` lines hold the text; false at the deadline.
    bool waitForLine(const std::string& text, std::chrono::milliseconds within, std::size_t times = 1)
    {
        std::unique_lock lock(mutex_);
        // End of file also ends the wait, since no more lines can come; the second check, with the
        // lock still held, then decides, so times = 2 with one match and end of file returns false
        // at once.
        return signal_.wait_for(lock, within, [&] {
            std::size_t n = 0;
            for (const std::string& line : lines_)
                n += line.find(text) != std::string::npos;
            return n >= times || eof_;
        }) && [&] {
            std::size_t n = 0;
            for (const std::string& line : lines_)
                n += line.find(text) != std::string::npos;
            return n >= times;
        }();
    }

    /// The exit status (-signal when killed by one), or nothing when it
    /// still runs at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds within)
    {
        const auto until = Clock::now() + within;
        while (!status_) {
            int raw = 0;
            // Polled every 5 ms; a call after the reap returns the stored status at once.
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                // Before the reap exited() is the clock's epoch.
                exited_ = Clock::now();
                // SIGKILL gives -9; a failed execve gives 127 from _exit.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
                break;
            }
            if (Clock::now() >= until)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Joined after the reap, so lines() then holds all output.
        if (reader_.joinable())
            reader_.join();
        return status_;
    }
    Clock::time_point started() const { return started_; }
    Clock::time_point exited() const { return exited_; }

private:
    void readLines()
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            // EINTR retries; zero or another error ends the loop.
            const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // A chunk may hold several lines or part of one; the newline itself is not stored.
            while ((end = pending.find('\n')) != std::string::npos) {
                {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(pending.substr(0, end));
                }
                // Notified outside the lock, so a woken waiter can take it at once.
                signal_.notify_all();
                pending.erase(0, end + 1);
            }
        }
        std::lock_guard lock(mutex_);
        if (!pending.empty())
            lines_.push_back(pending);
        // Set under the lock together with the last line, so a waiter sees both or neither.
        eof_ = true;
        signal_.notify_all();
    }

    pid_t pid_ = -1;
    int readFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<std::string> lines_;
    bool eof_ = false;
    // Empty until waitForExit reaps the child; the destructor kills only while it is empty.
    std::optional<int> status_;
    Clock::time_point started_;
    Clock::time_point exited_;
};

} // namespace daemon_test
