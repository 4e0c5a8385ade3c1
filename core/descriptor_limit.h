#pragma once
// The number of descriptors the process may open. A desktop session starts
// programs with a soft limit of 1024 and a much higher hard limit; every
// check in flight holds a socket, so the programs take what the hard limit
// allows. They never use select(), whose sets end at descriptor 1024.
#include <cstdint>

struct DescriptorLimit {
    std::uint64_t before = 0;  ///< the soft limit found at start
    std::uint64_t soft = 0;    ///< the soft limit in force now
    std::uint64_t hard = 0;
    bool known = false;        ///< false when the limit could not be read
};

/// Raises the soft RLIMIT_NOFILE to the hard limit (where the hard limit is
/// unlimited, to the kernel's ceiling nr_open) and says what is in force.
DescriptorLimit raiseDescriptorLimit();

/// Logs the limit in force (raised or not) at Info, or a warning when it
/// could not be read.
void logDescriptorLimit(const DescriptorLimit& limit);

/// True when the process can open no descriptor right now (EMFILE, ENFILE):
/// whatever failed meanwhile for want of one (a name lookup's socket, the
/// resolver's files) failed for a limit of ours, not of the host.
bool shortOfDescriptors();
