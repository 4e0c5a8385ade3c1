// What an HTTP or HTTPS server sends back: the status-line rules over any
// bytes, arriving in any chunks. Reading stops once the status part is
// complete; the outcome must be the one the whole response would give.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/http_response_classifier.h"

namespace {

bool sameResult(const SensorResult& a, const SensorResult& b)
{
    return a.status == b.status && a.latency == b.latency && a.details == b.details;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    std::int32_t expected = 0;
    std::memcpy(&expected, data, sizeof expected);
    const std::uint8_t chunking = data[4];
    const char* response = reinterpret_cast<const char*>(data + 5);
    const std::size_t length = size - 5;

    // Chunk sizes from 1 to 256 bytes, as the input says.
    HttpResponseBuffer early;
    HttpResponseBuffer whole;
    std::size_t at = 0;
    for (std::size_t i = 0; at < length; ++i) {
        const std::size_t n = std::min<std::size_t>(length - at, 1 + ((chunking * (i + 1)) % 256));
        if (!early.statusPartComplete())
            early.append(response + at, n);
        whole.append(response + at, n);
        at += n;
    }
    if (whole.total() != length || whole.kept().size() > HttpResponseBuffer::kKeptBytes)
        std::abort();

    const SensorResult stopped = classifyHttpResponse(early.kept(), expected, 7);
    const SensorResult full = classifyHttpResponse(whole.kept(), expected, 7);
    if (!sameResult(stopped, full))
        std::abort();
    // A measured latency comes only with a code in the details.
    const bool hasCode = full.details.rfind("HTTP:", 0) == 0 && full.details != "HTTP:error";
    if ((full.latency >= 0) != hasCode)
        std::abort();
    if (hasCode && full.status == ProbeStatus::Timeout)
        std::abort();
    return 0;
}
