/*
 * Builds the status text of one probe result from translated messages: the status, with the
 * latency for an available service, then any details in brackets. The second overload appends the
 * certificate's days left.
 */
#include "ui/result_text.h"

#include "core/latency_text.h"
#include "core/text_format.h"
#include "core/translations.h"

wxString resultText(const ScanResult& result)
{
    const wxString suffix =
        result.details.empty() ? wxString()
                               : " [" + Translations::fromUtf8Lossy(result.details) + "]";
    const std::int64_t micros = result.latencyMicros();
    const wxString latency = wxString::FromAscii(latencytext::milliseconds(micros).c_str());
    switch (result.status) {
    case ProbeStatus::Available:
        if (result.slow)
            return (micros < 0 ? tr("probe.slow") : textformat::formatText("probe.slow_with_latency", latency)) +
                   suffix;
        // A negative latency means none was measured, so the text without a number is used.
        if (micros < 0)
            return tr("probe.available") + suffix;
        return textformat::formatText("probe.available_with_latency", latency) + suffix;
    case ProbeStatus::Timeout: return tr("probe.timeout") + suffix;
    case ProbeStatus::Refused: return tr("probe.refused") + suffix;
    default: return tr("probe.error") + suffix;
    }
}

wxString resultText(const ScanResult& result, std::int32_t warnDays)
{
    // Results that certificateExpiring does not flag for warnDays get the plain text.
    if (!result.certificateExpiring(warnDays))
        return resultText(result);
    return resultText(result) + " - " + textformat::formatText("main.tls_days_left", static_cast<int>(result.tls_days_left));
}
