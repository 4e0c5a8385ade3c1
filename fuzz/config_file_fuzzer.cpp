// The configuration file an import reads: any bytes must end in records or
// in an exception with a message, and what loads must save and load back to
// the same records.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "model/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ConfigFileContents loaded;
    try {
        loaded = parseConfigText(text);
    } catch (const std::exception& e) {
        if (std::string(e.what()).empty())
            std::abort();  // the import shows the message as it is: it must say something
        return 0;
    }
    // An exception from here on is a finding: loaded records always save.
    const std::string saved = configText(loaded.services, loaded.targets);
    const ConfigFileContents again = parseConfigText(saved);
    if (configText(again.services, again.targets) != saved)
        std::abort();
    return 0;
}
