/*
 * Tests how FileLogger treats its log path: it appends to existing files, creates new ones with
 * mode 0600, starts over when the file is deleted or truncated, refuses symlinks, pipes, hard
 * links and other users' files, and reports failed opens on standard error. Every test works
 * inside its own TempDir. opensInChild runs the constructor in a forked process, so an open that
 * blocks cannot hang the test runner.
 */
#include "core/file_logger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "core_test_util.h"

using apptest::readFile;

TEST(FileLoggerTest, AppendsToAnExistingFileWithPrivateModeForNewOnes)
{
    apptest::TempDir dir;
    const std::string kept = dir / "kept.log";
    apptest::writeFile(kept, "earlier run\n");
    FileLogger(kept).write(LogLevel::Info, "this run");
    EXPECT_EQ(readFile(kept), "earlier run\nthis run\n");

    const std::string fresh = dir / "fresh.log";
    FileLogger(fresh).write(LogLevel::Info, "first");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLoggerTest, DeletedFileIsRecreatedWithTheNextLineFirst)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.log";
    FileLogger sink(path);
    sink.write(LogLevel::Info, "before");
    // The sink still holds the first file after the unlink; the expectation shows the next write
    // goes to a newly created file at the path, not into the unlinked one.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    sink.write(LogLevel::Info, "after");
    EXPECT_EQ(readFile(path), "after\n");
}

TEST(FileLoggerTest, TruncatedFileContinuesAtOffsetZero)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.log";
    FileLogger sink(path);
    sink.write(LogLevel::Info, "a fairly long line that leaves a gap if the offset were kept");
    // If the sink kept its old write offset after the truncate, the next write would leave a hole,
    // read back as zero bytes, before "after".
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    sink.write(LogLevel::Info, "after");
    EXPECT_EQ(readFile(path), "after\n"); // no zero bytes before it
}

TEST(FileLoggerTest, DoesNotFollowALinkPlantedAtItsPath)
{
    apptest::TempDir dir;
    const std::string victim = dir / "victim";
    apptest::writeFile(victim, "precious\n");
    const std::string path = dir / "tellurivane.log";
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

    // Standard error is captured so that the exact refusal message can be compared; the victim's
    // content shows nothing was written through the link.
    testing::internal::CaptureStderr();
    FileLogger sink(path);
    sink.write(LogLevel::Info, "must not land in the victim");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_EQ(err, "Failed to open log file: " + path + "\n");
}

TEST(FileLoggerTest, FailedOpenIsReportedAndRetriedWhileTheFileIsAbsent)
{
    apptest::TempDir dir;
    const std::string sub = dir / "later";
    const std::string path = sub + "/tellurivane.log";

    testing::internal::CaptureStderr();
    FileLogger sink(path);
    sink.write(LogLevel::Info, "lost");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string message = "Failed to open log file: " + path + "\n";
    // The directory "later" does not exist yet, so both the constructor and the write's attempt to
    // reopen fail, and each prints the same message.
    EXPECT_EQ(err, message + message); // construction, then the write's retry
    EXPECT_FALSE(sink.isOpen());

    // Once the directory exists, the next write opens the file. "lost" was dropped, so "kept" is
    // its first line.
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    sink.write(LogLevel::Info, "kept");
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST(FileLoggerTest, EmptyPathOpensNothing)
{
    testing::internal::CaptureStderr();
    FileLogger sink("");
    sink.write(LogLevel::Info, "nowhere");
    // An empty path prints nothing, unlike a failed open, and leaves the sink closed, so every
    // write is silently dropped.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(sink.isOpen());
}

namespace {

// Constructs a FileLogger on path in a child process; whether it opened, or
// nothing when it was still blocked after a generous while (then killed).
std::optional<bool> opensInChild(const std::string& path)
{
    // The child process constructs and writes, then reports isOpen through its exit status: 0
    // means opened, 1 means refused.
    const pid_t pid = ::fork();
    if (pid == 0) {
        FileLogger sink(path);
        sink.write(LogLevel::Info, "line");
        ::_exit(sink.isOpen() ? 0 : 1);
    }
    // The parent polls up to 1000 times, 10 ms apart (about ten seconds), before it treats the
    // child as blocked.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child is still running, so only a return equal
        // to pid ends the wait.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // After the SIGKILL, the blocking waitpid reaps the child. Callers compare against true or
    // false, so a blocked open fails them.
    return std::nullopt;
}

} // namespace

// What someone else may have put at the log path: a pipe (opening it for
// writing would block start-up until a reader came), a hard link to a file
// elsewhere, a file of another user. None is written to.
TEST(FileLoggerTest, OnlyAPrivateRegularFileIsUsed)
{
    apptest::TempDir dir;
    const std::string fifo = dir / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no reader would block a plain open for writing; false rather than nullopt shows
    // the logger refused it without blocking.
    EXPECT_EQ(opensInChild(fifo), std::optional<bool>(false)) << "a pipe: refused, without blocking";

    const std::string elsewhere = dir / "elsewhere.txt";
    apptest::writeFile(elsewhere, "precious\n");
    const std::string linked = dir / "linked.log";
    ASSERT_EQ(::link(elsewhere.c_str(), linked.c_str()), 0);
    // Both names share one inode, so the logger must reject a file with a second link; the
    // unchanged content of elsewhere.txt confirms nothing was written.
    EXPECT_EQ(opensInChild(linked), std::optional<bool>(false)) << "a second name of another file";
    EXPECT_EQ(readFile(elsewhere), "precious\n");

    // Only root can chown a file to another owner, so this case runs only under root.
    if (::geteuid() == 0) {
        const std::string foreign = dir / "foreign.log";
        apptest::writeFile(foreign, "theirs\n");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(opensInChild(foreign), std::optional<bool>(false)) << "another user's file";
        EXPECT_EQ(readFile(foreign), "theirs\n");
    }

    const std::string ours = dir / "ours.log";
    // The control case: a path that does not exist yet, inside the private directory, opens and
    // receives the line.
    EXPECT_EQ(opensInChild(ours), std::optional<bool>(true));
    EXPECT_EQ(readFile(ours), "line\n");
}
