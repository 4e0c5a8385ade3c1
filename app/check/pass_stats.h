#pragma once
// The figures --stats prints after a --config pass: how long it took, what
// it cost the machine per probe, how much memory the process needed at its
// peak, and how fast the results were saved.
#include <chrono>
#include <cstdint>
#include <string>

struct PassStats {
    std::size_t services = 0;           ///< results the pass produced
    double passSeconds = 0;             ///< from the start of the scheduler to the last result
    double cpuSeconds = 0;              ///< user and system time of the whole process meanwhile
    std::int64_t peakResidentKb = 0;    ///< largest resident set of the process so far
    bool withDatabase = false;
    std::uint64_t saved = 0;
    std::uint64_t notSaved = 0;
    double savingSeconds = 0;           ///< time the writer spent in its transactions
};

/// Process CPU time (user + system) so far, in seconds.
double processCpuSeconds();
/// Largest resident set of the process so far, in KiB.
std::int64_t peakResidentKb();

/// The lines --stats prints, one figure each, e.g.
///   services:          10000
///   pass time:         26.412 s
///   probes per second: 378.6
///   CPU per probe:     31.2 us
///   peak memory:       48.3 MB resident
///   saves per second:  85210 (10000 saved, 0 not saved; 0.117 s in transactions)
std::string formatPassStats(const PassStats& stats);
