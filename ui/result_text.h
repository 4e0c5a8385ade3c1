#pragma once
// The text a service cell of the target list shows for a probe result.
#include <wx/string.h>

#include "model/scan_result.h"

/// "Available" or the latency, "Timeout", "Refused" or "Error", followed by
/// " [details]" when the result carries details.
wxString resultText(const ScanResult& result);
