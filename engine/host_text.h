#pragma once
// Host texts come from user input and end up inside an HTTP request.
#include <string>

/// False when the text could smuggle extra header lines into a request (CR,
/// LF) or would be cut short by the resolver (NUL): such a host is an error.
inline bool isUsableHostText(const std::string& host)
{
    return !host.empty() && host.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}
