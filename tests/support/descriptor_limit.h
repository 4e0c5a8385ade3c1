#pragma once
// The descriptor limits users have: a desktop session starts programs with a
// soft limit of 1024, while this test machine allows thousands. Tests that
// must see the program under such a limit lower it for their own duration.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/unique_fd.h"

namespace net_test {

/// Lowers the soft RLIMIT_NOFILE to at most soft while it lives (never
/// raises it), and restores the limit it found.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t soft)
    {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        if (!ok_ || (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur <= soft))
            return;
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        changed_ = ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedDescriptorLimit()
    {
        if (changed_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

    /// False when the limit could not be read or lowered.
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
    bool changed_ = false;
};

/// Takes every descriptor the process may still open (duplicates of a pipe
/// end), as another part of the program might, until released or destroyed.
class DescriptorHog {
public:
    DescriptorHog()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        held_.emplace_back(ends[0]);
        held_.emplace_back(ends[1]);
        for (;;) {
            const int fd = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                break;
            held_.emplace_back(fd);
        }
        exhausted_ = errno == EMFILE;
    }
    /// True when the last attempt failed for the limit (EMFILE).
    bool exhausted() const { return exhausted_; }
    std::size_t held() const { return held_.size(); }
    void release() { held_.clear(); }

private:
    std::vector<UniqueFd> held_;
    bool exhausted_ = false;
};

}  // namespace net_test
