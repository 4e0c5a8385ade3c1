/*
 * Watches the directory holding a path with one non-blocking inotify instance. When realpath
 * resolves the path to a different place, that directory is watched as well. The constructor opens
 * the instance and calls addWatches. takeEvents drains the instance whenever fd() is readable,
 * matches each event's watch descriptor and name against watches_, and calls addWatches again
 * after any change so that the watches follow where the path leads now. problem_ holds the last
 * failure. A failed inotify_init1 leaves fd_ empty, and takeEvents then returns false.
 */
#include "app/daemon/config_watch.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// These are events on entries inside the directory: a file written in place shows as
// IN_CLOSE_WRITE, and one renamed over the path shows as IN_MOVED_TO.
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
// These are events on the watched directory itself; takeEvents treats them, together with
// IN_IGNORED, as the loss of the watch.
constexpr std::uint32_t kDirectoryEvents = IN_DELETE_SELF | IN_MOVE_SELF;

// Examples: "/etc/x.json" gives "/etc" and "x.json", "/x" gives "/" and "x", and "x" gives "." and
// "x".
void splitPath(const std::string& path, std::string& directory, std::string& name)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

}  // namespace

ConfigWatch::ConfigWatch(const std::string& path) : path_(path)
{
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) {
        problem_ = std::strerror(errno);
        return;
    }
    addWatches();
}

void ConfigWatch::addWatches()
{
    problem_.clear();
    std::vector<std::string> paths{path_};
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist yet, so only the path as given is watched
    // until a later call finds it.
    if (::realpath(path_.c_str(), resolved) != nullptr && path_ != resolved)
        paths.emplace_back(resolved);
    // Adding a directory watched already gives its descriptor again; only
    // those no longer wanted are removed (their IN_IGNORED then names no
    // watch of ours).
    std::vector<Watch> now;
    for (const std::string& path : paths) {
        Watch watch{-1, {}, {}};
        splitPath(path, watch.directory, watch.name);
        watch.descriptor = ::inotify_add_watch(fd_.get(), watch.directory.c_str(), kFileEvents | kDirectoryEvents);
        if (watch.descriptor < 0) {
            // A directory that cannot be watched is skipped; the other path may still be watched,
            // and problem_ keeps the last error.
            problem_ = watch.directory + ": " + std::strerror(errno);
            continue;
        }
        now.push_back(std::move(watch));
    }
    for (const Watch& old : watches_) {
        bool kept = false;
        for (const Watch& watch : now)
            kept = kept || watch.descriptor == old.descriptor;
        if (!kept)
            ::inotify_rm_watch(fd_.get(), old.descriptor);
    }
    watches_ = std::move(now);
}

bool ConfigWatch::takeEvents()
{
    if (!fd_)
        return false;
    bool changed = false;
    bool rewatch = false;
    // Each read returns whole events only, so parsing never has to continue an event across two
    // reads.
    alignas(inotify_event) char buffer[16 * 1024];
    // Reads until the non-blocking descriptor is empty (read fails with EAGAIN) or fails
    // otherwise; a read interrupted by a signal is retried.
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header plus len bytes of padded name, so this moves at to
            // the next record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;  // events were lost: ours may be among them
                continue;
            }
            const auto ours = [&](int descriptor) {
                for (const Watch& watch : watches_)
                    if (watch.descriptor == descriptor)
                        return true;
                return false;
            };
            if (event->mask & (kDirectoryEvents | IN_IGNORED)) {
                // A directory of ours went away or moved: the file went with it.
                if (ours(event->wd)) {
                    rewatch = true;
                    changed = true;
                }
                continue;
            }
            // An event without a name gives an empty string, which matches only a watch whose name
            // is empty.
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            for (const Watch& watch : watches_)
                if (watch.descriptor == event->wd && watch.name == name)
                    changed = true;
        }
    }
    // A link that now leads elsewhere, or a directory made again, is
    // watched where the path leads now.
    if (changed || rewatch)
        addWatches();
    // rewatch is only ever set together with changed, so addWatches runs exactly when true is
    // returned.
    return changed;
}
