#include "core/logger.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

// Constant-initialised, so logging works from any static constructor and
// before any sink exists.
constinit Logger gLogger;

std::size_t Logger::utf8CutBefore(const char* text, std::size_t limit)
{
    // text[limit] is the first byte left out. When it continues a UTF-8
    // character (10xxxxxx), that character starts at most three bytes before
    // and is left out whole. Bytes that are no UTF-8 are cut where they fall.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t start = limit;
    while (start > 0 && limit - start < 3 && (byte(start) & 0xC0) == 0x80)
        --start;
    return start < limit && byte(start) >= 0xC0 ? start : limit;
}

const char* Logger::tag(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "[DEBUG]";
    case LogLevel::Info: return "[INFO]";
    case LogLevel::Warn: return "[WARN]";
    case LogLevel::Error: return "[ERROR]";
    }
    return "[LOG]";
}

std::string Logger::timeStamp(std::int64_t unixMillis)
{
    // Floor division, so times before 1970 still get 0..999 milliseconds.
    std::int64_t seconds = unixMillis / 1000;
    std::int64_t millis = unixMillis % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char date[32] = "";
    if (localtime_r(&t, &local) == nullptr
        || std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        std::snprintf(date, sizeof date, "%lld", static_cast<long long>(seconds));
    }
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%s.%03d]", date, static_cast<int>(millis));
    return stamp;
}

std::string Logger::formatLine(LogLevel level, std::string_view message, std::int64_t unixMillis)
{
    std::string line = timeStamp(unixMillis);
    line.reserve(line.size() + 10 + message.size());
    line += ' ';
    line += tag(level);
    line += ' ';
    line += message;
    return line;
}

void Logger::log(LogLevel level, const char* format, ...)
{
    // Room for the bytes just past the cut, to see whether it splits a character.
    char buffer[kMaxMessage + 4 + 1] = "";
    int n = 0;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    if (n < 0)
        buffer[0] = '\0';
    else if (static_cast<std::size_t>(n) > kMaxMessage)
        buffer[utf8CutBefore(buffer, kMaxMessage)] = '\0';

    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
    const std::string line = formatLine(level, buffer, now.time_since_epoch().count());

    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& sink : sinks_)
        sink->write(level, line);
}

void Logger::addSink(std::shared_ptr<ILoggerSink> sink)
{
    if (!sink)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    sinks_.push_back(std::move(sink));
}
