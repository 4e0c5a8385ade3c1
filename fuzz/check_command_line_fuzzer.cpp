// The command line of tellurivane-check: arguments separated by NUL bytes.
// Bad usage is a UsageError with a message; anything accepted is a set of
// checks that the probes can run and the output can print.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/check/check_options.h"
#include "app/check/check_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    CheckOptions options;
    try {
        options = parseCheckOptions(args);
    } catch (const UsageError& e) {
        if (std::string(e.what()).empty())
            std::abort();
        return 0;
    }
    if (options.timeoutMs < 1)
        std::abort();
    if (options.help || options.version)
        return 0;
    if (!options.configFile.empty())
        return 0;
    if (!options.hostsFile.empty()) {
        if (options.hostServices.empty() || !options.checks.empty())
            std::abort();
        for (const auto& service : options.hostServices)
            if ((service.service.protocol == Protocol::ICMP) != (service.service.port == 0))
                std::abort();
        return 0;
    }
    if (options.checks.empty())
        std::abort();
    for (const auto& check : options.checks) {
        if (check.host.empty())
            std::abort();
        if ((check.service.protocol == Protocol::ICMP) != (check.service.port == 0))
            std::abort();
        const SensorResult result{ProbeStatus::Available, 3, "HTTP:200"};
        formatTextLine(check, result);
        formatJsonLine(check, result);
    }
    return 0;
}
