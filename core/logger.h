#pragma once
// Process-wide logging: one front end (gLogger) that formats a line and hands
// it to every registered sink under one mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class LogLevel : int {
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

/// A destination for finished log lines (no line end; the sink adds it).
class ILoggerSink {
public:
    virtual ~ILoggerSink() = default;
    virtual void write(LogLevel level, const std::string& line) = 0;
};

class Logger {
public:
    /// Longest message kept; the rest is cut without a mark.
    static constexpr std::size_t kMaxMessage = 2047;

    constexpr Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Formats (printf rules, cut at 2047 bytes, never inside a UTF-8
    /// character), stamps and dispatches one line.
    void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    /// Appends a sink; sinks are never removed.
    void addSink(std::shared_ptr<ILoggerSink> sink);

    /// The finished line for a message: "[stamp] [TAG] message" (no line end).
    static std::string formatLine(LogLevel level, std::string_view message,
                                  std::int64_t unixMillis);
    /// "[YYYY-mm-dd HH:MM:SS.mmm]" in local time.
    static std::string timeStamp(std::int64_t unixMillis);
    /// "[DEBUG]", "[INFO]", "[WARN]", "[ERROR]", or "[LOG]" for any other value.
    static const char* tag(LogLevel level);
    /// Where to cut text (longer than limit, with at least three bytes more
    /// readable past it) to keep at most limit bytes without splitting a
    /// UTF-8 character: limit, or the start of the character it would split.
    static std::size_t utf8CutBefore(const char* text, std::size_t limit);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ILoggerSink>> sinks_;
};

extern Logger gLogger;

/// Where the log file lives: "tellurivane.log" in a directory only this user
/// can write (see log_paths.h). Computed once per process.
std::string logFilePath();

/// Start-up step: console sink with colour, then the file sink on logFilePath().
void initLogging();
