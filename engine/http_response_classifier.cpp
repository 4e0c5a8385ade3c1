#include "engine/http_response_classifier.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

void HttpResponseBuffer::append(const char* data, std::size_t size)
{
    total_ += size;
    const std::size_t before = kept_.size();
    const std::size_t room = kKeptBytes - before;
    kept_.append(data, std::min(room, size));
    if (!lineEnded_ && kept_.size() > before)
        lineEnded_ = kept_.find('\n', before) != std::string::npos;
}

std::string httpRequestFor(const std::string& host)
{
    return "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

namespace {

// Reads an int the way std::stoi does (leading white space, optional sign,
// leading digits, the rest ignored) without throwing.
std::optional<std::int32_t> leadingInt(std::string_view token)
{
    std::size_t i = 0;
    while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i])))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    const std::size_t firstDigit = i;
    long long value = 0;
    for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (i == firstDigit)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

SensorResult classifyHttpResponse(std::string_view response, std::int32_t expectedStatus, std::int64_t latencyMs)
{
    SensorResult result;  // error, latency -1, no details
    // The first LF ends the status line, with or without a CR before it:
    // servers that end lines with a bare LF exist, and nothing after the
    // first line can change what it says.
    const std::size_t end = response.find('\n');
    if (end == std::string_view::npos)
        return result;
    std::string_view statusLine = response.substr(0, end);
    if (!statusLine.empty() && statusLine.back() == '\r')
        statusLine.remove_suffix(1);
    const std::size_t firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos)
        return result;
    std::string_view token = statusLine.substr(firstSpace + 1);
    token = token.substr(0, token.find(' '));

    const auto code = leadingInt(token);
    if (!code) {
        result.details = "HTTP:error";
        return result;
    }
    result.details = "HTTP:" + std::to_string(*code);
    result.latency = latencyMs;
    if (*code == expectedStatus || *code < 400)
        result.status = ProbeStatus::Available;
    else if (*code < 500)
        result.status = ProbeStatus::Refused;
    else
        result.status = ProbeStatus::Error;
    return result;
}
