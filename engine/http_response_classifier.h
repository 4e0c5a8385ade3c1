#pragma once
// Turns the bytes an HTTP server sent into an outcome, by the status line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sensor.h"

/// Keeps the first bytes of a response, enough for the status line, and
/// counts the rest without storing it: a peer that streams without end
/// cannot grow memory.
class HttpResponseBuffer {
public:
    static constexpr std::size_t kKeptBytes = 8192;

    void append(const char* data, std::size_t size);
    std::string_view kept() const { return kept_; }
    /// True once more bytes cannot change the outcome: the kept bytes hold a
    /// line feed (the status line is whole, whether it ends in CRLF or a bare
    /// LF), or the kept part is full.
    bool statusPartComplete() const { return kept_.size() >= kKeptBytes || lineEnded_; }
    std::uint64_t total() const { return total_; }

private:
    std::string kept_;
    std::uint64_t total_ = 0;
    bool lineEnded_ = false;  ///< kept_ holds a LF; found looking only at what each append adds
};

/// The request both HTTP checks send.
std::string httpRequestFor(const std::string& host);

/// Status line rules: no usable status line -> error (latency -1); a code
/// token without digits or out of range -> error "HTTP:error"; otherwise
/// details "HTTP:<code>" with the latency, and the status by the code:
/// exactly expectedStatus -> available; 500 and up -> error; 400-499 ->
/// refused; anything else -> available.
SensorResult classifyHttpResponse(std::string_view response, std::int32_t expectedStatus, std::int64_t latencyMs);
