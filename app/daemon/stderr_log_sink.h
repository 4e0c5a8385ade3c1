#pragma once
// The daemon's log: lines on stderr, in the form whoever reads them wants.
//   - journald (stderr is the stream JOURNAL_STREAM names): each line starts
//     with its syslog priority, "<3>" to "<7>" (sd-daemon(3)), and carries no
//     time stamp of its own, since the journal stamps every entry;
//   - a terminal: the program's usual lines, coloured by level;
//   - anything else (a file, a pipe): the same lines without colour.
#include <string>
#include <vector>

#include "core/logger.h"

class StderrLogSink : public ILoggerSink {
public:
    enum class Form { Plain, Coloured, Journal };

    /// The form for descriptor fd: journal when JOURNAL_STREAM ("DEV:INODE",
    /// may be null) names the file fd is open on, coloured on a terminal
    /// unless NO_COLOR is set (non-null) or TERM (may be null) is "dumb",
    /// else plain.
    static Form formFor(int fd, const char* journalStream, const char* noColor, const char* term);
    /// formFor(fd) with the process's environment.
    static Form formFor(int fd);

    /// Writes to fd (not owned); lines below minimum are left out.
    StderrLogSink(int fd, Form form, LogLevel minimum = LogLevel::Info);

    /// Messages that begin with one of these are left out: a line every
    /// pass says nothing a service's state lines do not, and would fill the
    /// journal with two lines a minute for ever.
    void hideMessagesStartingWith(std::vector<std::string> prefixes) { hidden_ = std::move(prefixes); }

    void write(LogLevel level, const std::string& line) override;

    /// What write() puts out for a line made by Logger::formatLine: one
    /// output line per line of the message, each with its line end.
    static std::string render(Form form, LogLevel level, const std::string& line);
    /// The syslog priority of a level: 7 debug, 6 info, 4 warning, 3 error.
    static int priority(LogLevel level);

private:
    int fd_;
    Form form_;
    LogLevel minimum_;
    std::vector<std::string> hidden_;
};
