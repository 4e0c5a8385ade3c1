/*
 * Raises the process's open-file soft limit toward its hard limit at start and reports the result
 * through the logger. It also probes later whether descriptors have run out.
 */
#include "core/descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <string>

#include "core/logger.h"

namespace {

// The kernel's ceiling for any soft limit; RLIM_INFINITY is refused.
rlim_t kernelCeiling()
{
    std::ifstream in("/proc/sys/fs/nr_open");
    unsigned long long value = 0;
    if (in >> value && value > 0)
        return static_cast<rlim_t>(value);
    // This is the fallback when nr_open cannot be read or reads as zero.
    return 1u << 20;
}

}  // namespace

DescriptorLimit raiseDescriptorLimit()
{
    DescriptorLimit out;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return out;
    out.known = true;
    out.before = limit.rlim_cur;
    // Worked example: a soft limit of 1024 with a hard limit of 524288 gives a target of 524288. A
    // hard limit of RLIM_INFINITY is replaced by the kernel ceiling.
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? kernelCeiling() : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) {
        out.soft = limit.rlim_cur;
        out.hard = limit.rlim_max;
        return out;
    }
    rlimit raised = limit;
    raised.rlim_cur = target;
    // If setrlimit fails, limit keeps the values read, so soft and hard report what is really in
    // force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        limit = raised;
    out.soft = limit.rlim_cur;
    out.hard = limit.rlim_max;
    return out;
}

void logDescriptorLimit(const DescriptorLimit& limit)
{
    if (!limit.known) {
        gLogger.log(LogLevel::Warn, "Cannot read the limit on open files");
        return;
    }
    const auto text = [](std::uint64_t value) {
        return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
    };
    // soft exceeds before only after a successful raise.
    if (limit.soft > limit.before)
        gLogger.log(LogLevel::Info, "Open files: limit raised from %s to %s (hard limit %s)",
                    text(limit.before).c_str(), text(limit.soft).c_str(), text(limit.hard).c_str());
    else
        gLogger.log(LogLevel::Info, "Open files: limit %s (hard limit %s)", text(limit.soft).c_str(),
                    text(limit.hard).c_str());
}

bool shortOfDescriptors()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // errno still holds the failed open's code here, and any other failure does not count as a
    // shortage.
    return errno == EMFILE || errno == ENFILE;
}
