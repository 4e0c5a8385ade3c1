#pragma once
// What tellurivane-check does once its options are read.
#include <ostream>

#include "app/check/check_options.h"
#include "engine/sensor.h"

/// Runs the checks, prints one line per check to out as results come in
/// (in command order), and returns the exit status: 0 when every check was
/// available, 1 otherwise.
int runCheckCommand(const CheckOptions& options, Sensor& sensor, std::ostream& out);
