/*
 * Drives one pass. A CheckRunner probes every check, and each result either goes straight to out
 * as a text or JSON line, or is gathered into CheckMetrics and rendered once after the pass.
 */
#include "app/check/check_command.h"

#include "app/check/check_metrics.h"
#include "app/check/check_output.h"
#include "app/check/check_runner.h"

int runCheckCommand(const CheckOptions& options, Sensor& sensor, std::ostream& out)
{
    bool allAvailable = true;
    CheckRunner runner(sensor);
    CheckMetrics metrics;
    runner.run(options.checks, options.timeoutMs, [&](const CheckRequest& check, const SensorResult& result) {
        // Any result that is not available turns the exit status to 1.
        allAvailable = allAvailable && result.status == ProbeStatus::Available;
        if (options.openMetrics)
            metrics.add(check, result);
        else
            out << (options.json ? formatJsonLine(check, result) : formatTextLine(check, result)) << '\n' << std::flush;
    });
    if (options.openMetrics)
        out << metrics.render() << std::flush;
    return allAvailable ? 0 : 1;
}
