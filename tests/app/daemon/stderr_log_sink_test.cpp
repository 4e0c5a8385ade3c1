/*
 * Checks StderrLogSink's three output forms and how one is chosen. formFor picks Journal when the
 * journal argument names exactly the device and inode of the descriptor, Coloured for a terminal
 * unless colour is turned off, and Plain otherwise. render turns a formatted line into the bytes
 * for a form. write sends those bytes only when their level reaches the sink's level and the
 * message does not start with a hidden prefix.
 */
#include "app/daemon/stderr_log_sink.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using Form = StderrLogSink::Form;

std::string streamOf(int fd)
{
    struct stat st {};
    ::fstat(fd, &st);
    // Device and inode joined by a colon, the string that the journal argument is compared
    // against.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(StderrLogSink, FormFollowsWhereStderrGoes)
{
    testsupport::TempDir dir;
    const int file = ::open((dir / "log").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string fileStream = streamOf(file);

    struct Case {
        int fd;
        std::string journal;  // "-": unset
        const char* noColor;
        const char* term;
        Form expected;
    };
    // A match wins even with a terminal type set or with no TERM at all; an unset, malformed or
    // extended value gives Plain.
    const std::vector<Case> cases = {
        {file, fileStream, nullptr, "xterm", Form::Journal},
        {pipeFds[1], streamOf(pipeFds[1]), nullptr, nullptr, Form::Journal},
        // Inherited from a service by a program started by hand: another stream.
        {pipeFds[1], fileStream, nullptr, "xterm", Form::Plain},
        {file, "-", nullptr, "xterm", Form::Plain},
        {file, "garbage", nullptr, "xterm", Form::Plain},
        {file, fileStream + "x", nullptr, "xterm", Form::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StderrLogSink::formFor(c.fd, c.journal == "-" ? nullptr : c.journal.c_str(), c.noColor, c.term),
                  c.expected)
            << c.journal;

    // A terminal is coloured unless told otherwise.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Pseudo-terminals may be unavailable; the terminal checks are skipped in that case.
    if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) {
        const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        EXPECT_EQ(StderrLogSink::formFor(side, nullptr, nullptr, "xterm"), Form::Coloured);
        // A set noColor or a dumb TERM turns colour off.
        EXPECT_EQ(StderrLogSink::formFor(side, nullptr, "1", "xterm"), Form::Plain);
        EXPECT_EQ(StderrLogSink::formFor(side, nullptr, nullptr, "dumb"), Form::Plain);
        ::close(side);
    }
    if (terminal >= 0)
        ::close(terminal);
    ::close(file);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(StderrLogSink, RendersEachForm)
{
    const std::string line = Logger::formatLine(LogLevel::Warn, "db.example SSH TCP/22: refused", 0);
    struct Case {
        Form form;
        LogLevel level;
        std::string line;
        std::string expected;
    };
    // Journal output puts the level's priority before the bare message (error 3, warn 4, info 6,
    // debug 7) on every line, even an empty one; Plain keeps the formatted line; Coloured wraps an
    // error in red and a reset.
    const std::vector<Case> cases = {
        {Form::Journal, LogLevel::Warn, line, "<4>db.example SSH TCP/22: refused\n"},
        {Form::Journal, LogLevel::Error, Logger::formatLine(LogLevel::Error, "a", 0), "<3>a\n"},
        {Form::Journal, LogLevel::Info, Logger::formatLine(LogLevel::Info, "one\ntwo", 0), "<6>one\n<6>two\n"},
        {Form::Journal, LogLevel::Debug, Logger::formatLine(LogLevel::Debug, "", 0), "<7>\n"},
        {Form::Plain, LogLevel::Warn, line, line + "\n"},
        {Form::Coloured, LogLevel::Error, line, "\x1b[31m" + line + "\x1b[0m\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StderrLogSink::render(c.form, c.level, c.line), c.expected) << c.line;
}

TEST(StderrLogSink, WritesWholeLinesAboveItsLevelExceptHiddenOnes)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    StderrLogSink sink(pipeFds[1], Form::Journal, LogLevel::Info);
    // Debug is below the sink's Info level, so this line is dropped.
    sink.write(LogLevel::Debug, Logger::formatLine(LogLevel::Debug, "hidden", 0));
    sink.hideMessagesStartingWith({"Scan scheduler: scan pass"});
    // The hidden prefix is matched against the message, so this line is dropped as well.
    sink.write(LogLevel::Info, Logger::formatLine(LogLevel::Info, "Scan scheduler: scan pass starting (3 probes)", 0));
    sink.write(LogLevel::Info, Logger::formatLine(LogLevel::Info, "shown", 0));
    ::close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    // A failed read returns -1, which becomes an empty string.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "<6>shown\n");
}

}  // namespace
