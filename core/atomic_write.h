#pragma once
// Replacing a file's contents so that a failure part-way (a full disk, a
// crash, a power cut) leaves the previous contents as they were: the new
// contents go to a temporary file beside the target, are flushed to disk,
// and then renamed over it in one step.
#include <string>
#include <string_view>

enum class AtomicWriteResult {
    Written,
    CannotCreate,  ///< no file could be made there (missing or read-only directory, a directory in the way)
    WriteFailed,   ///< writing, flushing or the final rename failed; the target is unchanged
    ForeignLink,   ///< the path leads through a link someone else could have planted; nothing was written
};

/// Replaces the contents of the file at path with data. A link is followed
/// and the file it points to replaced (the link stays), but only a link that
/// is ours, or that belongs to the owner of a directory only they can write:
/// in a shared directory (like /tmp) another user's link could point at any
/// file of ours, and is refused (ForeignLink). An existing file
/// keeps its permission bits; a new one gets 0666 less the umask. A target
/// that exists but is not a regular file (a device, a pipe) is written in
/// place, since it cannot be replaced.
AtomicWriteResult writeFileAtomically(const std::string& path, std::string_view data);
