#include "core/file_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLoggerTest, DeletedFileIsRecreatedWithTheNextLineFirst)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.log";
    FileLogger sink(path);
    sink.write(LogLevel::Info, "before");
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
    EXPECT_EQ(err, message + message); // construction, then the write's retry
    EXPECT_FALSE(sink.isOpen());

    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    sink.write(LogLevel::Info, "kept");
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST(FileLoggerTest, EmptyPathOpensNothing)
{
    testing::internal::CaptureStderr();
    FileLogger sink("");
    sink.write(LogLevel::Info, "nowhere");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(sink.isOpen());
}
