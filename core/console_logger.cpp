/*
 * Writes each log line to std::cout or a given stream, wrapped in a per-level ANSI colour sequence
 * and a reset when colour is on.
 */
#include "core/console_logger.h"

#include <cstdio>
#include <iostream>

ConsoleLogger::ConsoleLogger(bool colour) : ConsoleLogger(colour, std::cout) {}

ConsoleLogger::ConsoleLogger(bool colour, std::ostream& out) : colour_(colour), out_(out) {}

const char* ConsoleLogger::colourSequence(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "\x1b[36m";
    case LogLevel::Info: return "\x1b[32m";
    case LogLevel::Warn: return "\x1b[33m";
    case LogLevel::Error: return "\x1b[31m";
    }
    return "";
}

void ConsoleLogger::write(LogLevel level, const std::string& line)
{
    // Colours are written even without a terminal; the callers decide.
    const char* prefix = colour_ ? colourSequence(level) : "";
    const char* suffix = colour_ ? kReset : "";
    out_ << prefix << line << suffix << '\n';
    out_.flush();
    // This also flushes C stdio's standard output, so anything buffered there goes out as well.
    std::fflush(stdout);
}
