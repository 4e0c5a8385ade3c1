#pragma once
// --format openmetrics: the results of one pass gathered and printed at its
// end in the exposition a metrics endpoint would serve.
#include <string>
#include <vector>

#include "app/check/check_options.h"
#include "engine/sensor.h"
#include "model/scan_result.h"

class CheckMetrics {
public:
    void add(const ScanResult& result);
    /// A command-line check: its host and service text become the labels.
    void add(const CheckRequest& check, const SensorResult& result);

    /// OpenMetrics 1.0, ending in "# EOF"; location is this machine's name.
    std::string render() const;

private:
    std::vector<ScanResult> results_;
};
