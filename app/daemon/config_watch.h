#pragma once
// Notices when a file may have changed: inotify on the directory that holds
// it, not on the file, so that a file replaced by rename (as editors and
// configuration tools write), deleted and made again, or made only after the
// start is seen as well. Where the path is a link, the directory of the file
// it leads to is watched too. Only events that name the file count.
#include <string>
#include <vector>

#include "core/unique_fd.h"

class ConfigWatch {
public:
    /// Watches the file at path. Without inotify (no instance left for this
    /// user, a file system without it) watching() is false and the reason
    /// is in problem().
    explicit ConfigWatch(const std::string& path);

    /// The descriptor to wait on (readable when events came); -1 when not watching.
    int fd() const { return fd_.get(); }
    bool watching() const { return fd_.valid() && !watches_.empty(); }
    const std::string& problem() const { return problem_; }

    /// Reads every pending event without waiting; true when one may have
    /// changed the file. A watched directory that went away (or was moved)
    /// is watched again where the path now leads.
    bool takeEvents();

private:
    struct Watch {
        int descriptor;
        std::string directory;
        std::string name;
    };

    void addWatches();

    std::string path_;
    UniqueFd fd_;
    std::vector<Watch> watches_;
    std::string problem_;
};
