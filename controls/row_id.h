#pragma once
// Identity of a cell view row: "row_<seconds>_<counter>" in lower-case hex,
// unique within a run, by which owners find a row again after any sort.
#include <wx/string.h>

#include <cstdint>

namespace cellview {

/// The id text for a creation time (Unix seconds) and a counter value.
wxString FormatRowId(std::int64_t unixSeconds, unsigned long counter);

/// A fresh id: the current time and the next value of the process-wide counter (first is 1).
wxString NewRowId();

} // namespace cellview
