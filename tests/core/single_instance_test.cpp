#include "core/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <tuple>

#include "core_test_util.h"

extern char** environ;

namespace {

// Tries the lock in a new process; true when that process got it.
bool otherProcessAcquires(const std::string& path)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(SingleInstance(path).acquired() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process that takes the lock, reports whether it got it, and then waits
// for its end without ever releasing the lock itself.
class Holder {
public:
    explicit Holder(const std::string& path)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            SingleInstance lock(path);
            const char got = lock.acquired() ? 'y' : 'n';
            (void)!::write(fds[1], &got, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char got = 'n';
        acquired_ = ::read(fds[0], &got, 1) == 1 && got == 'y';
        ::close(fds[0]);
    }
    ~Holder() { crash(); }

    bool acquired() const { return acquired_; }
    /// Kills the holder as a crash would, and reaps it.
    void crash()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool acquired_ = false;
};

} // namespace

TEST(SingleInstanceTest, SecondProcessIsRefusedWhileTheFirstHoldsTheLock)
{
    apptest::TempDir dir;
    const std::string path = dir / SingleInstance::kLockFileName;
    auto first = std::make_unique<SingleInstance>(path);
    ASSERT_TRUE(first->acquired());
    EXPECT_FALSE(otherProcessAcquires(path));
    EXPECT_FALSE(SingleInstance(path).acquired()); // a second try in this process too

    first.reset();
    EXPECT_TRUE(otherProcessAcquires(path));
}

TEST(SingleInstanceTest, LockOfACrashedProcessDoesNotBlockTheNextStart)
{
    apptest::TempDir dir;
    const std::string path = dir / SingleInstance::kLockFileName;
    Holder holder(path);
    ASSERT_TRUE(holder.acquired());
    EXPECT_FALSE(SingleInstance(path).acquired());

    holder.crash(); // the lock file stays behind
    EXPECT_TRUE(::access(path.c_str(), F_OK) == 0);
    EXPECT_TRUE(SingleInstance(path).acquired());
}

TEST(SingleInstanceTest, ProgramsWeStartDoNotInheritTheLock)
{
    apptest::TempDir dir;
    const std::string path = dir / SingleInstance::kLockFileName;
    auto lock = std::make_unique<SingleInstance>(path);
    ASSERT_TRUE(lock->acquired());

    pid_t child = -1;
    char sleepArg[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepArg, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);

    lock.reset(); // we end while the started program lives on
    EXPECT_TRUE(otherProcessAcquires(path));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Only a lock that another process holds means a second instance; a lock
// that cannot be had at all does not.
TEST(SingleInstanceTest, UnusableLockPathIsUnavailableNotAnotherInstance)
{
    apptest::TempDir dir;
    for (const std::string& path : {dir / "missing/dir/lock", std::string()}) {
        SingleInstance lock(path);
        EXPECT_FALSE(lock.acquired()) << path;
        EXPECT_EQ(lock.state(), SingleInstance::State::Unavailable) << path;
    }
    SingleInstance lock(dir / "lock");
    EXPECT_EQ(lock.state(), SingleInstance::State::Acquired);
    EXPECT_EQ(SingleInstance(dir / "lock").state(), SingleInstance::State::HeldElsewhere);
    lock.release();
    EXPECT_FALSE(lock.acquired());
    EXPECT_TRUE(otherProcessAcquires(dir / "lock"));
}

// The lock lives in the runtime directory, so a data directory that cannot
// be created does not make the program think it is running twice.
TEST(SingleInstanceTest, DefaultLockIsInTheRuntimeDirectory)
{
    apptest::TempDir dir;
    const std::string runtime = dir / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    apptest::writeFile(dir / "file", "");
    apptest::ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", runtime);
    apptest::ScopedEnv xdgData("XDG_DATA_HOME", dir / "file/data");
    EXPECT_EQ(SingleInstance::defaultLockPath(), runtime + "/" + SingleInstance::kLockFileName);
    EXPECT_EQ(SingleInstance(SingleInstance::defaultLockPath()).state(), SingleInstance::State::Acquired);

    // Without a usable runtime directory: a private one under the temporary directory.
    apptest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    apptest::ScopedEnv tmp("TMPDIR", dir.path());
    EXPECT_EQ(SingleInstance::defaultLockPath(),
              dir / ("tellurivane-" + std::to_string(::geteuid()) + "/" + SingleInstance::kLockFileName));
}

// Another user who makes <temp>/tellurivane-<uid> first cannot switch the
// detection off: the lock moves to the user's cache directory, and a second
// copy there is still refused.
TEST(SingleInstanceTest, PlantedTempDirectoryMovesTheLockToTheCacheDirectory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a directory to another user needs root";
    apptest::TempDir dir;
    const std::string planted = dir / ("tellurivane-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    apptest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    apptest::ScopedEnv tmp("TMPDIR", dir.path());
    for (const auto& [cacheHome, home, expected] :
         {std::tuple<std::optional<std::string>, std::string, std::string>{dir / "cache", dir / "home",
                                                                           dir / "cache/tellurivane"},
          {std::nullopt, dir / "home", dir / "home/.cache/tellurivane"}}) {
        SCOPED_TRACE(expected);
        apptest::ScopedEnv xdgCache("XDG_CACHE_HOME", cacheHome);
        apptest::ScopedEnv homeDir("HOME", home);
        ASSERT_EQ(SingleInstance::defaultLockPath(), expected + "/" + SingleInstance::kLockFileName);
        Holder first(SingleInstance::defaultLockPath());
        ASSERT_TRUE(first.acquired());
        EXPECT_TRUE(SingleInstance(SingleInstance::defaultLockPath()).heldElsewhere());
    }
}

// A window holds its database exclusively; tellurivane-check asks for a
// shared lock, which several checkers get at once but not beside a window.
TEST(FileLockTest, SharedHoldersExcludeOnlyAnExclusiveOne)
{
    apptest::TempDir dir;
    const std::string path = dir / "db.lock";
    {
        FileLock first(path, FileLock::Mode::Shared);
        FileLock second(path, FileLock::Mode::Shared);
        EXPECT_TRUE(first.acquired());
        EXPECT_TRUE(second.acquired());
        EXPECT_TRUE(FileLock(path, FileLock::Mode::Exclusive).heldElsewhere());
    }
    FileLock window(path, FileLock::Mode::Exclusive);
    ASSERT_TRUE(window.acquired());
    EXPECT_TRUE(FileLock(path, FileLock::Mode::Shared).heldElsewhere());
    window.release();
    EXPECT_TRUE(FileLock(path, FileLock::Mode::Shared).acquired());
}
