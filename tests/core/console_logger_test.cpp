/*
 * Checks that ConsoleLogger wraps each line in an escape sequence chosen by its level plus a
 * trailing reset when colour is on, writes bare lines when colour is off, and writes to standard
 * output when given no stream.
 */
#include "core/console_logger.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ConsoleLoggerTest, ColourSequenceAndResetAroundEachLine)
{
    // Each case gives a raw level number, the colour switch and the exact bytes one write of
    // "line" must produce, including the newline the sink appends.
    const struct {
        int level;
        bool colour;
        const char* expected;
    } cases[] = {
        {0, true, "\x1b[36mline\x1b[0m\n"},
        {1, true, "\x1b[32mline\x1b[0m\n"},
        {2, true, "\x1b[33mline\x1b[0m\n"},
        {3, true, "\x1b[31mline\x1b[0m\n"},
        {7, true, "line\x1b[0m\n"}, // unknown level: no colour, still the reset
        {1, false, "line\n"},
        {3, false, "line\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ConsoleLogger sink(c.colour, out);
        // Casting 7 yields a LogLevel outside the four levels the other cases use, so that case
        // shows the sink emits no opening sequence for it but still appends the reset.
        sink.write(static_cast<LogLevel>(c.level), "line");
        EXPECT_EQ(out.str(), c.expected) << "level " << c.level << " colour " << c.colour;
    }
}

TEST(ConsoleLoggerTest, DefaultWritesToStandardOutput)
{
    testing::internal::CaptureStdout();
    // The one-argument constructor is used here, so standard output is captured rather than an
    // ostringstream.
    ConsoleLogger(true).write(LogLevel::Info, "hello");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[32mhello\x1b[0m\n");
}
