/*
 * Tests LogTail, which follows one log file by path through repeated poll() calls. The first poll
 * shows at most the last lines of a bounded tail window and sets skipped when earlier lines are
 * dropped. Later polls return only complete new lines. state() reports Following, Absent, Link,
 * Foreign or Unreadable for what the path holds. Some tests pass three options: a read window in
 * bytes, a line count (200 here), and a length at which an unfinished line is released anyway.
 * truncateLogFile empties a regular file, and restart() makes the next poll read a truncated file
 * from its start.
 */
#include "core/log_tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::AppendToFile;
using testsupport::TempDir;
using State = LogTail::FileState;

namespace {

// Lines "line NNNN\n" from from to to inclusive, each exactly 10 bytes for numbers up to 9999; the
// byte-window cases depend on that width. Returns empty when from > to.
std::string numbered(int from, int to)
{
    std::string text;
    char line[32];
    for (int i = from; i <= to; ++i) {
        std::snprintf(line, sizeof line, "line %04d\n", i);
        text += line;
    }
    return text;
}

// The same lines without the newline, which is how poll returns them.
std::vector<std::string> numberedLines(int from, int to)
{
    std::vector<std::string> lines;
    char line[32];
    for (int i = from; i <= to; ++i) {
        std::snprintf(line, sizeof line, "line %04d", i);
        lines.emplace_back(line);
    }
    return lines;
}

TEST(LogTail, FirstReadShowsTheLast200Lines)
{
    struct Case {
        int lines;
        int firstShown;
        bool skipped;
    };
    // Exactly 200 lines are shown whole with skipped false. 5000 lines show 4801..5000 with
    // skipped true. 0 lines expect numberedLines(1, 0), which is empty.
    for (const Case c : {Case{0, 1, false}, Case{1, 1, false}, Case{150, 1, false}, Case{200, 1, false},
                         Case{201, 2, true}, Case{5000, 4801, true}}) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        const std::string path = dir / "t.log";
        AppendToFile(path, numbered(1, c.lines));
        LogTail tail(path);
        const auto update = tail.poll();
        EXPECT_EQ(tail.state(), State::Following);
        EXPECT_EQ(update.skipped, c.skipped);
        EXPECT_EQ(update.lines, numberedLines(c.firstShown, c.lines));
    }
}

// Lines are 10 bytes ("line 0001\n"); the read window starts inside a line or
// exactly at one, and a line cut by the window is never shown in part.
TEST(LogTail, BoundedReadStartsAtAWholeLine)
{
    struct Case {
        std::size_t maxReadBytes;
        int firstShown;
    };
    for (const Case c : {Case{20, 9}, Case{21, 9}, Case{29, 9}, Case{30, 8}, Case{19, 10}}) {
        SCOPED_TRACE(c.maxReadBytes);
        TempDir dir;
        const std::string path = dir / "t.log";
        AppendToFile(path, numbered(1, 10));
        LogTail tail(path, {c.maxReadBytes, 200, 64 * 1024});
        const auto update = tail.poll();
        EXPECT_TRUE(update.skipped);
        EXPECT_EQ(update.lines, numberedLines(c.firstShown, 10));
    }
}

TEST(LogTail, AHugeFileIsReadOnlyAtItsEnd)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    // 9999 lines of 10 bytes make 99990 bytes; 30 copies make about 3 MB, well beyond the window.
    const std::string block = numbered(1, 9999); // about 100 KB
    for (int i = 0; i < 30; ++i)
        AppendToFile(path, block);
    LogTail tail(path); // reads at most 1 MiB
    const auto update = tail.poll();
    EXPECT_TRUE(update.skipped);
    ASSERT_EQ(update.lines.size(), 200u);
    EXPECT_EQ(update.lines.back(), "line 9999");
    EXPECT_EQ(update.lines.front(), "line 9800");
}

TEST(LogTail, FollowsAppendedLinesAndWaitsForUnfinishedOnes)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    AppendToFile(path, "first\n");
    LogTail tail(path);
    EXPECT_EQ(tail.poll().lines, std::vector<std::string>{"first"});
    // A poll with nothing appended returns no lines.
    EXPECT_TRUE(tail.poll().lines.empty());

    // "thi" has no newline yet, so it is held back and only "second" is returned.
    AppendToFile(path, "second\nthi");
    EXPECT_EQ(tail.poll().lines, std::vector<std::string>{"second"});
    // The held "thi" and "rd\r\n" join into one line. The \r goes with the \n, giving "third".
    AppendToFile(path, "rd\r\n");
    const auto update = tail.poll();
    EXPECT_EQ(update.lines, std::vector<std::string>{"third"});
    EXPECT_FALSE(update.skipped);
}

TEST(LogTail, BytesArePassedOnAsTheyAre)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    // Invalid UTF-8 (stray bytes and a cut sequence) must come back unchanged.
    const std::string bad = "bad \xff\xfe utf-8 \xc3";
    AppendToFile(path, bad + "\n");
    LogTail tail(path);
    EXPECT_EQ(tail.poll().lines, std::vector<std::string>{bad});
}

TEST(LogTail, AFloodBetweenTwoPollsIsCutToItsEnd)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    AppendToFile(path, "start\n");
    LogTail tail(path, {100, 200, 64 * 1024});
    tail.poll();
    // 50 lines are 500 bytes, more than the 100-byte window. Only the last 10 lines, 41..50, come
    // out, with skipped set.
    AppendToFile(path, numbered(1, 50));
    const auto update = tail.poll();
    EXPECT_TRUE(update.skipped);
    EXPECT_EQ(update.lines, numberedLines(41, 50));
}

TEST(LogTail, AnEndlessLineIsShownOnceItIsTooLong)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    // With 16 as the third option, 10 bytes without a newline stay held. At 20 bytes the whole
    // text is released as one line.
    LogTail tail(path, {1024, 200, 16});
    AppendToFile(path, std::string(10, 'x'));
    EXPECT_TRUE(tail.poll().lines.empty());
    AppendToFile(path, std::string(10, 'y'));
    EXPECT_EQ(tail.poll().lines, std::vector<std::string>{std::string(10, 'x') + std::string(10, 'y')});
}

TEST(LogTail, FileEmptiedBySomeoneElseIsFollowedFromItsStart)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    AppendToFile(path, numbered(1, 5));
    LogTail tail(path);
    tail.poll();
    // After truncation the file is shorter than what was already read, so "after" must be read
    // from offset 0.
    fs::resize_file(path, 0);
    AppendToFile(path, "after\n");
    EXPECT_EQ(tail.poll().lines, std::vector<std::string>{"after"});
}

TEST(LogTail, RestartAfterOurOwnTruncationReadsLinesThatOutgrewTheOldEnd)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    AppendToFile(path, "short\n");
    LogTail tail(path);
    tail.poll();
    ASSERT_TRUE(truncateLogFile(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    AppendToFile(path, numbered(1, 3)); // longer than before: size alone cannot tell
    // restart() makes the next poll start at offset 0. Otherwise the new 30 bytes could pass for
    // an append after the old 6-byte position.
    tail.restart();
    EXPECT_EQ(tail.poll().lines, numberedLines(1, 3));
}

TEST(LogTail, MissingFileIsWaitedForAndThenReadWhole)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    LogTail tail(path);
    EXPECT_TRUE(tail.poll().lines.empty());
    // A missing path is a state, not an error; the first file to appear is then read whole, all
    // 300 lines, not just the last 200.
    EXPECT_EQ(tail.state(), State::Absent);
    AppendToFile(path, numbered(1, 300));
    const auto update = tail.poll();
    EXPECT_EQ(tail.state(), State::Following);
    EXPECT_EQ(update.lines, numberedLines(1, 300));
}

TEST(LogTail, DeletedFileIsReportedAndItsSuccessorFollowed)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    AppendToFile(path, "old\n");
    LogTail tail(path);
    tail.poll();
    fs::remove(path);
    EXPECT_TRUE(tail.poll().lines.empty());
    // A removed file turns the state to Absent until a new one appears.
    EXPECT_EQ(tail.state(), State::Absent);
    AppendToFile(path, "new\n");
    EXPECT_EQ(tail.poll().lines, std::vector<std::string>{"new"});
    EXPECT_EQ(tail.state(), State::Following);
}

TEST(LogTail, FileMovedOverOursIsFollowedFromItsStart)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    AppendToFile(path, numbered(1, 5));
    LogTail tail(path);
    tail.poll();
    AppendToFile(dir / "other.log", numbered(1, 8));
    // A different file now holds the path, and at 8 lines it is longer than the 5 already read. It
    // is still read from its start.
    fs::rename(dir / "other.log", path);
    EXPECT_EQ(tail.poll().lines, numberedLines(1, 8));
}

TEST(LogTail, ALinkIsNeverFollowed)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    const std::string secret = dir / "secret";
    AppendToFile(secret, "secret line\n");
    // Both orders: a link present at the first poll, and a link put in place of a file already
    // being followed.
    for (bool linkFromStart : {true, false}) {
        SCOPED_TRACE(linkFromStart);
        fs::remove(path);
        if (!linkFromStart)
            AppendToFile(path, "ours\n");
        LogTail tail(path);
        if (!linkFromStart) {
            EXPECT_EQ(tail.poll().lines, std::vector<std::string>{"ours"});
            fs::remove(path);
        }
        fs::create_symlink(secret, path);
        EXPECT_TRUE(tail.poll().lines.empty());
        EXPECT_EQ(tail.state(), State::Link);
        AppendToFile(secret, "more\n");
        // Growth of the link's target changes nothing: nothing behind a link is read.
        EXPECT_TRUE(tail.poll().lines.empty());
        EXPECT_EQ(tail.state(), State::Link);
        fs::remove(path);
        // Once a regular file is back at the path, its lines are read from its start.
        AppendToFile(path, "back\n");
        EXPECT_EQ(tail.poll().lines, std::vector<std::string>{"back"});
    }
}

TEST(LogTail, ADirectoryOrSomeoneElsesFileIsNotRead)
{
    TempDir dir;
    const std::string path = dir / "t.log";
    // A directory at the path is reported as Foreign rather than read.
    fs::create_directory(path);
    LogTail tail(path);
    tail.poll();
    EXPECT_EQ(tail.state(), State::Foreign);
    fs::remove(path);

    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    AppendToFile(path, "theirs\n");
    // The file now belongs to another user, so its line must not be shown.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(tail.poll().lines.empty());
    EXPECT_EQ(tail.state(), State::Foreign);
}

TEST(LogTail, AnUnreachablePathIsReportedWithTheSystemsReason)
{
    TempDir dir;
    // Resolving loop/t.log through a link to itself fails with a system error, and the text of
    // that error must reach detail().
    fs::create_directory_symlink(dir / "loop", dir / "loop"); // a link to itself
    LogTail tail(dir / "loop/t.log");
    EXPECT_TRUE(tail.poll().lines.empty());
    EXPECT_EQ(tail.state(), State::Unreadable);
    EXPECT_FALSE(tail.detail().empty());
}

TEST(LogTail, TruncateRefusesLinksAndDirectories)
{
    TempDir dir;
    const std::string target = dir / "target";
    AppendToFile(target, "keep me\n");
    fs::create_symlink(target, dir / "link");
    EXPECT_FALSE(truncateLogFile(dir / "link"));
    // The link is refused and its target keeps all 8 bytes of "keep me\n".
    EXPECT_EQ(fs::file_size(target), 8u);
    fs::create_directory(dir / "d");
    EXPECT_FALSE(truncateLogFile(dir / "d"));
    // A missing path also returns false.
    EXPECT_FALSE(truncateLogFile(dir / "absent"));
    EXPECT_TRUE(truncateLogFile(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

} // namespace
