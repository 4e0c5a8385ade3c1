#pragma once
// Log sink that writes ANSI-coloured lines to standard output.
#include <iosfwd>

#include "core/logger.h"

class ConsoleLogger : public ILoggerSink {
public:
    explicit ConsoleLogger(bool colour);
    /// Same, writing to the given stream instead of standard output (tests).
    ConsoleLogger(bool colour, std::ostream& out);

    void write(LogLevel level, const std::string& line) override;

    /// ESC "[36m", "[32m", "[33m", "[31m" by level; empty for any other value.
    static const char* colourSequence(LogLevel level);
    static constexpr const char* kReset = "\x1b[0m";

private:
    bool colour_;
    std::ostream& out_;
};
