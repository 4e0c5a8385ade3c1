/*
 * Writes log lines to one descriptor in the form formFor() picks from the environment. write()
 * drops lines below the minimum level or whose message starts with a hidden prefix, then hands the
 * rest to render(), which for the journal strips stamp and tag with messageOf() and puts a
 * priority before each line, and otherwise adds only colour and a line end.
 */
#include "app/daemon/stderr_log_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console_logger.h"

namespace {

// "DEV:INODE" as systemd writes it (decimal numbers) names the file of fd.
bool sameStream(int fd, const char* journalStream)
{
    if (journalStream == nullptr)
        return false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    char tail = 0;
    // The trailing %c matches only if something follows the inode, making the count 3: "8:1234"
    // passes, "8:1234x" is rejected.
    if (std::sscanf(journalStream, "%ju:%ju%c", &device, &inode, &tail) != 2)
        return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_dev) == device &&
           static_cast<std::uintmax_t>(st.st_ino) == inode;
}

// The message of a line Logger::formatLine made: what follows "[stamp] [TAG] ".
std::string_view messageOf(const std::string& line)
{
    const std::size_t stampEnd = line.find("] [");
    // A line not shaped "[stamp] [TAG] " is matched whole.
    if (line.empty() || line.front() != '[' || stampEnd == std::string::npos)
        return line;
    const std::size_t tagEnd = line.find("] ", stampEnd + 3);
    if (tagEnd == std::string::npos)
        return line;
    return std::string_view(line).substr(tagEnd + 2);
}

}  // namespace

StderrLogSink::Form StderrLogSink::formFor(int fd, const char* journalStream, const char* noColor, const char* term)
{
    if (sameStream(fd, journalStream))
        return Form::Journal;
    // NO_COLOR counts only when non-empty here; an empty value still allows colour.
    const bool colourWanted = (noColor == nullptr || *noColor == '\0') &&
                              (term == nullptr || std::strcmp(term, "dumb") != 0);
    return colourWanted && ::isatty(fd) == 1 ? Form::Coloured : Form::Plain;
}

StderrLogSink::Form StderrLogSink::formFor(int fd)
{
    return formFor(fd, std::getenv("JOURNAL_STREAM"), std::getenv("NO_COLOR"), std::getenv("TERM"));
}

StderrLogSink::StderrLogSink(int fd, Form form, LogLevel minimum) : fd_(fd), form_(form), minimum_(minimum) {}

int StderrLogSink::priority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return 7;
    case LogLevel::Info: return 6;
    case LogLevel::Warn: return 4;
    case LogLevel::Error: return 3;
    }
    // A value outside the enumerators gets info.
    return 6;
}

std::string StderrLogSink::render(Form form, LogLevel level, const std::string& line)
{
    std::string out;
    if (form == Form::Journal) {
        // The journal takes every line of the stream as an entry of its
        // own: each carries the priority.
        const std::string prefix = "<" + std::to_string(priority(level)) + ">";
        const std::string_view message = messageOf(line);
        // Each line of the message becomes its own entry: "a\nb" at Info gives "<6>a\n<6>b\n"; a
        // trailing line end adds no empty entry, while an empty message still gives one "<6>\n".
        for (std::size_t start = 0;;) {
            const std::size_t end = message.find('\n', start);
            out += prefix;
            out.append(message.substr(start, end == std::string_view::npos ? end : end - start));
            out += '\n';
            if (end == std::string_view::npos || end + 1 == message.size())
                break;
            start = end + 1;
        }
        return out;
    }
    if (form == Form::Coloured)
        out += ConsoleLogger::colourSequence(level);
    out += line;
    if (form == Form::Coloured)
        out += ConsoleLogger::kReset;
    out += '\n';
    return out;
}

void StderrLogSink::write(LogLevel level, const std::string& line)
{
    // Levels compare by their numbers, Debug 0 to Error 3.
    if (static_cast<int>(level) < static_cast<int>(minimum_))
        return;
    const std::string_view message = messageOf(line);
    // Prefixes are matched against the message, so the stamp and tag before it do not get in the
    // way.
    for (const std::string& prefix : hidden_)
        if (message.substr(0, prefix.size()) == prefix)
            return;
    // One write per line where it fits: lines of threads logging at once
    // never interleave inside a line.
    const std::string out = render(form_, level, line);
    std::size_t done = 0;
    // A partial write resumes at the first unwritten byte; EINTR retries.
    while (done < out.size()) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // nowhere to log to; nothing to be done about it
        done += static_cast<std::size_t>(n);
    }
}
