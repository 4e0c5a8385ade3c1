#pragma once
// tellurivane-check --config FILE.json [--db PATH]: every enabled target of a
// configuration file probed once through the scan scheduler, over an
// in-memory target list, as the window would see it.
#include <memory>
#include <ostream>

#include "app/check/check_options.h"
#include "engine/sensor.h"

/// Loads options.configFile, runs one scheduler pass over its targets and
/// prints one line per result to out, in file order (target, then service),
/// as each becomes ready. With options.dbPath the results are also recorded
/// in that database; the database's own targets are left as they are.
/// Returns 0 when every result was available, 1 otherwise, and 2 (with a
/// message on err) when the file or the database cannot be used.
/// A null sensor means the platform's own.
int runConfigCheck(const CheckOptions& options, std::ostream& out, std::ostream& err,
                   std::shared_ptr<Sensor> sensor = nullptr);
