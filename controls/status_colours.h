#pragma once
// Outcome colours shared by the latency chart and the host statistics window.
// The target list has its own cell colours and does not use these.
#include <wx/colour.h>

#include "model/protocol.h"

namespace status_colours {

inline wxColour available() { return wxColour(34, 170, 68); }
inline wxColour timeout() { return wxColour(221, 136, 0); }
inline wxColour refused() { return wxColour(204, 34, 34); }
inline wxColour error() { return wxColour(170, 34, 34); }
inline wxColour noData() { return wxColour(136, 136, 136); }

/// The colour of an outcome; any value other than available, timeout or refused counts as an error.
inline wxColour forStatus(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return available();
    case ProbeStatus::Timeout: return timeout();
    case ProbeStatus::Refused: return refused();
    default: return error();
    }
}

} // namespace status_colours
