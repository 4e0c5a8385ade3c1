#pragma once
// Process-wide logging: one front end (gLogger) that formats a line and hands
// it to every registered sink under one mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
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
    constexpr Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Formats (printf rules, cut at 2047 characters), stamps and dispatches one line.
    void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    /// Appends a sink; sinks are never removed.
    void addSink(std::shared_ptr<ILoggerSink> sink);

    /// The finished line for a message: "[stamp] [TAG] message" (no line end).
    static std::string formatLine(LogLevel level, const std::string& message,
                                  std::int64_t unixMillis);
    /// "[DEBUG]", "[INFO]", "[WARN]", "[ERROR]", or "[LOG]" for any other value.
    static const char* tag(LogLevel level);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ILoggerSink>> sinks_;
};

extern Logger gLogger;

/// Where the log file lives (see log_paths.cpp).
std::string logFilePath();

/// Start-up step: console sink with colour, then the file sink on logFilePath().
void initLogging();
