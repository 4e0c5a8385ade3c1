#pragma once
// The text a service cell of the target list shows for a probe result.
#include <cstdint>

#include <wx/string.h>

#include "model/scan_result.h"

/// "Available" or the latency, "Timeout", "Refused" or "Error", followed by
/// " [details]" when the result carries details.
wxString resultText(const ScanResult& result);

/// As above; for an available service whose certificate ends within
/// warnDays days, followed by the days left.
wxString resultText(const ScanResult& result, std::int32_t warnDays);
