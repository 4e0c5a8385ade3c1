/*
 * Builds row ids from the current Unix time and a process-wide atomic counter.
 */
#include "controls/row_id.h"

#include <atomic>
#include <ctime>

namespace cellview {

wxString FormatRowId(std::int64_t unixSeconds, unsigned long counter)
{
    // For example, FormatRowId(255, 10) gives "row_ff_a".
    return wxString::Format("row_%llx_%lx", static_cast<unsigned long long>(unixSeconds), counter);
}

wxString NewRowId()
{
    static std::atomic<unsigned long> counter{0};
    // The atomic increment keeps ids made in the same second by different threads distinct.
    const unsigned long n = ++counter;
    return FormatRowId(static_cast<std::int64_t>(std::time(nullptr)), n);
}

} // namespace cellview
