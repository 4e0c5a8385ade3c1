#pragma once
// How many results of one host there are, and how many of them were available.
#include <cstdint>

struct HostCounts {
    std::int64_t total = 0;
    std::int64_t available = 0;

    HostCounts& operator+=(const HostCounts& other)
    {
        total += other.total;
        available += other.available;
        return *this;
    }
    HostCounts& operator-=(const HostCounts& other)
    {
        total -= other.total;
        available -= other.available;
        return *this;
    }
    /// The percentage available; -1.0 without results.
    double uptime() const { return total > 0 ? available * 100.0 / total : -1.0; }
};
