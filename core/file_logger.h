#pragma once
// Log sink that appends lines to a file, surviving deletion and truncation
// of that file by others (the log window empties it while we hold it open).
// Only a regular file that we own and that has no other name is written.
#include <string>

#include "core/logger.h"
#include "core/unique_fd.h"

class FileLogger : public ILoggerSink {
public:
    /// Opens the file at once unless path is empty.
    explicit FileLogger(std::string path);

    void write(LogLevel level, const std::string& line) override;

    const std::string& path() const { return path_; }
    bool isOpen() const { return fd_.valid(); }

private:
    void open();

    std::string path_;
    UniqueFd fd_;
};
