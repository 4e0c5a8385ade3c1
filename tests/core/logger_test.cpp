/*
 * Tests Logger. tag maps levels to fixed tags, and timeStamp renders Unix milliseconds as
 * bracketed local time. formatLine joins stamp, tag and message. log formats printf-style, cuts
 * the message to at most 2047 bytes without splitting a UTF-8 sequence, and passes the finished
 * line to each sink given to addSink, in the order added. RecordingSink keeps what a sink
 * receives. The last test writes from two threads through a ConsoleLogger and a FileLogger and
 * compares what each received.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

#include "core/console_logger.h"
#include "core/file_logger.h"
#include "core_test_util.h"

namespace {

// Keeps every line it is given.
class RecordingSink : public ILoggerSink {
public:
    void write(LogLevel level, const std::string& line) override
    {
        levels.push_back(level);
        lines.push_back(line);
    }
    std::vector<LogLevel> levels;
    std::vector<std::string> lines;
};

// Unix milliseconds of a local wall-clock time.
std::int64_t localMillis(int year, int month, int day, int hour, int minute, int second, int ms)
{
    // mktime reads tm as local time, and tm_isdst = -1 lets it decide daylight saving. The result
    // therefore matches what timeStamp prints in the same zone. The milliseconds are added after
    // the seconds are scaled by 1000.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + ms;
}

// One complete line: a stamp with three-digit milliseconds, one of the five tags, a blank, and any
// message.
const std::regex kLinePattern(
    R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[(DEBUG|INFO|WARN|ERROR|LOG)\] .*$)");

} // namespace

TEST(LoggerTest, TagPerLevel)
{
    const struct {
        int level;
        const char* tag;
    } cases[] = {
        {0, "[DEBUG]"}, {1, "[INFO]"}, {2, "[WARN]"}, {3, "[ERROR]"},
        {7, "[LOG]"},   {-1, "[LOG]"}, {4, "[LOG]"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Logger::tag(static_cast<LogLevel>(c.level)), c.tag) << "level " << c.level;
}

TEST(LoggerTest, TimeStampIsLocalTimeWithZeroPaddedMilliseconds)
{
    const struct {
        std::int64_t millis;
        const char* stamp;
    } cases[] = {
        {localMillis(2025, 3, 14, 9, 26, 53, 41), "[2025-03-14 09:26:53.041]"},
        {localMillis(2025, 3, 14, 9, 26, 53, 0), "[2025-03-14 09:26:53.000]"},
        {localMillis(2024, 12, 31, 23, 59, 59, 999), "[2024-12-31 23:59:59.999]"},
        {localMillis(2025, 1, 2, 3, 4, 5, 7), "[2025-01-02 03:04:05.007]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Logger::timeStamp(c.millis), c.stamp);
}

TEST(LoggerTest, LineIsStampTagAndMessageSeparatedByOneBlank)
{
    const std::int64_t t = localMillis(2025, 3, 14, 9, 26, 53, 41);
    EXPECT_EQ(Logger::formatLine(LogLevel::Info, "Database opened", t),
              "[2025-03-14 09:26:53.041] [INFO] Database opened");
    // An empty message still keeps the blank after the tag.
    EXPECT_EQ(Logger::formatLine(static_cast<LogLevel>(7), "", t), "[2025-03-14 09:26:53.041] [LOG] ");
}

TEST(LoggerTest, FormatsPrintfStyleAndSendsTheSameLineToEverySinkInOrder)
{
    Logger logger;
    auto first = std::make_shared<RecordingSink>();
    auto second = std::make_shared<RecordingSink>();
    logger.addSink(first);
    logger.addSink(second);

    logger.log(LogLevel::Error, "Failed to open database '%s': %s (%d)", "x.db", "disk I/O", 10);

    ASSERT_EQ(first->lines.size(), 1u);
    // Both sinks received the identical line.
    EXPECT_EQ(first->lines, second->lines);
    EXPECT_EQ(first->levels[0], LogLevel::Error);
    EXPECT_TRUE(std::regex_match(first->lines[0], kLinePattern)) << first->lines[0];
    const std::string suffix = " [ERROR] Failed to open database 'x.db': disk I/O (10)";
    ASSERT_GE(first->lines[0].size(), suffix.size());
    // Only the end is compared, because the stamp depends on the current time.
    EXPECT_EQ(first->lines[0].substr(first->lines[0].size() - suffix.size()), suffix);
}

TEST(LoggerTest, MessagesAreCutAt2047CharactersWithoutMark)
{
    const struct {
        std::size_t length;
        std::size_t kept;
    } cases[] = {{10, 10}, {2046, 2046}, {2047, 2047}, {2048, 2047}, {3000, 2047}};
    for (const auto& c : cases) {
        Logger logger;
        auto sink = std::make_shared<RecordingSink>();
        logger.addSink(sink);
        const std::string message(c.length, 'x');
        logger.log(LogLevel::Info, "%s", message.c_str());
        ASSERT_EQ(sink->lines.size(), 1u);
        const std::string& line = sink->lines[0];
        // 7 is the length of "[INFO] ", so start points at the first message byte.
        const std::size_t start = line.find("[INFO] ") + 7;
        EXPECT_EQ(line.substr(start), std::string(c.kept, 'x')) << "length " << c.length;
    }
}

// The cut falls before a character it would split: a UTF-8 sequence is kept
// whole or not at all.
TEST(LoggerTest, TheCutNeverSplitsAUtf8Character)
{
    const std::string e = "\xC3\xA9";              // 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // 3 bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
    const struct {
        std::string message;
        std::string kept;
    } cases[] = {
        {std::string(2045, 'x') + e + "y", std::string(2045, 'x') + e},
        {std::string(2046, 'x') + e, std::string(2046, 'x')},
        {std::string(2045, 'x') + euro, std::string(2045, 'x')},
        {std::string(2046, 'x') + euro, std::string(2046, 'x')},
        {std::string(2044, 'x') + euro + "y", std::string(2044, 'x') + euro},
        {std::string(2044, 'x') + emoji, std::string(2044, 'x')},
        {std::string(2043, 'x') + emoji + "y", std::string(2043, 'x') + emoji},
        {std::string(2047, 'x') + emoji, std::string(2047, 'x')},
    };
    for (const auto& c : cases) {
        Logger logger;
        auto sink = std::make_shared<RecordingSink>();
        logger.addSink(sink);
        logger.log(LogLevel::Info, "%s", c.message.c_str());
        ASSERT_EQ(sink->lines.size(), 1u);
        const std::string& line = sink->lines[0];
        EXPECT_EQ(line.substr(line.find("[INFO] ") + 7), c.kept) << c.message.size() << " bytes";
    }
}

TEST(LoggerTest, LoggingWithoutSinksIsSilent)
{
    // Nothing in this test binary adds sinks to the global logger.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Without sinks, log must neither print nor fail, on the global logger and on a fresh one.
    gLogger.log(LogLevel::Error, "nobody listens %d", 1);
    Logger().log(LogLevel::Info, "nor here");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LoggerTest, TwoThreadsWriteWholeLinesInTheSameOrderToBothSinks)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.log";
    std::ostringstream console;
    Logger logger;
    // Console output goes to an ostringstream, so it can be compared byte for byte with the file.
    logger.addSink(std::make_shared<ConsoleLogger>(false, console));
    logger.addSink(std::make_shared<FileLogger>(path));

    constexpr int kLines = 2000;
    // 2000 lines per thread of over 300 bytes each, so lines from the two threads would mix if a
    // line were not written whole.
    const std::string padding(300, 'p');
    auto worker = [&](const char* name) {
        for (int i = 0; i < kLines; ++i)
            logger.log(LogLevel::Info, "%s %d %s end", name, i, padding.c_str());
    };
    std::thread a(worker, "alpha");
    std::thread b(worker, "beta");
    a.join();
    b.join();

    const std::string file = apptest::readFile(path);
    // Identical file and console text means each line reached both sinks, in the same order.
    EXPECT_EQ(file, console.str());
    std::istringstream lines(file);
    std::string line;
    int alpha = 0, beta = 0;
    // Only an intact line matches: one stamp, the INFO tag, one name, a number, exactly 300 p's
    // and "end".
    const std::regex whole(R"(^\[[^\]]+\] \[INFO\] (alpha|beta) \d+ p{300} end$)");
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        (line.find("] alpha ") != std::string::npos ? alpha : beta)++;
    }
    // Every line of both threads arrived, none lost or merged.
    EXPECT_EQ(alpha, kLines);
    EXPECT_EQ(beta, kLines);
}
