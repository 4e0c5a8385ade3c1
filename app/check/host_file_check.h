#pragma once
// tellurivane-check --hosts: the hosts of a list file, each with the chosen
// catalogue services, read with the same parser as the window's list of hosts.
#include <ostream>

#include "app/check/check_options.h"

/// Reads options.hostsFile and appends one check per host and service to
/// options.checks. Entries that are no host are reported on err with file
/// and line. Returns -1 when all went well, 1 when some entries were
/// refused, 2 when the file cannot be read (nothing is checked then).
int addHostFileChecks(CheckOptions& options, std::ostream& err);
