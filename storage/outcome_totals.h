#pragma once
// How many checks of one service of one host ended in each outcome, summed
// over the daily roll-up.
#include <cstdint>
#include <string>

struct OutcomeTotals {
    std::string hostname;
    std::string svcName;
    std::int64_t available = 0;
    std::int64_t timeouts = 0;
    std::int64_t refused = 0;
    std::int64_t errors = 0;
};
