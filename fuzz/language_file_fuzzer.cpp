// Language files: parsed into keys and texts, every text turned into a
// toolkit string as the windows do.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/translations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, text] : Translations::parse(content)) {
        // Keys are trimmed single-line names.
        if (key.find('\n') != std::string::npos || (!key.empty() && (key.front() == ' ' || key.back() == ' ')))
            std::abort();
        const wxString shown = Translations::fromUtf8Lossy(text);
        // Nothing is lost: a text never becomes empty on the way.
        if (!text.empty() && shown.empty())
            std::abort();
    }
    Translations::fromUtf8Lossy(content);
    return 0;
}
