#pragma once
// Follows a growing log file like "tail -F": the first poll gives the end of
// the file, every later one the complete lines appended since. Memory stays
// bounded whatever the file's size: no poll reads more than maxReadBytes.
//
// The file is opened without following links and only while it is a regular
// file owned by us; a file deleted, replaced or emptied by someone else is
// noticed and followed again from its start once a usable file is back.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/unique_fd.h"

class LogTail {
public:
    enum class FileState {
        Following,  ///< open and read
        Absent,     ///< nothing at the path (not created yet, or deleted)
        Link,       ///< a symbolic link is at the path; it is never followed
        Foreign,    ///< not a regular file, or owned by someone else; never read
        Unreadable, ///< cannot be opened or read (see detail())
    };

    struct Limits {
        std::size_t maxReadBytes = 1024 * 1024; ///< most bytes one poll reads
        std::size_t firstLines = 200;           ///< most lines the first read gives
        std::size_t maxLineBytes = 64 * 1024;   ///< an unfinished line longer than this is given as it is
    };

    struct Update {
        std::vector<std::string> lines; ///< complete lines, without their line ends
        bool skipped = false;           ///< earlier lines were left out before these
    };

    explicit LogTail(std::string path) : LogTail(std::move(path), Limits{}) {}
    LogTail(std::string path, Limits limits);

    /// Reads what is new. Never throws; problems show in state().
    Update poll();

    /// Reads the file from its start at the next poll (after we emptied it).
    void restart();

    FileState state() const { return state_; }
    /// Why the file is unreadable (the system's error text), else empty.
    const std::string& detail() const { return detail_; }
    const std::string& path() const { return path_; }

private:
    void close();
    void setState(FileState state, std::string detail = {});
    bool openChecked(const struct stat& seen);
    void readNew(Update& out);
    void takeLines(const std::string& data, Update& out);

    std::string path_;
    Limits limits_;
    UniqueFd fd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t pos_ = 0;
    bool firstRead_ = true;
    std::string partial_; // an unfinished last line, kept until its line end arrives
    FileState state_ = FileState::Absent;
    std::string detail_;
};

/// Empties the log file at path, without following a link and only when it
/// is a regular file owned by us. False when it could not be emptied.
bool truncateLogFile(const std::string& path);
