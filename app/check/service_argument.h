#pragma once
// The service texts of the command line: icmp, tcp/PORT, udp/PORT,
// http/PORT, https/PORT, and a few well-known names standing for them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/protocol.h"

struct ServiceArgument {
    std::string text;  ///< as the user wrote it, for the output
    Protocol protocol = Protocol::ICMP;
    std::uint16_t port = 0;
};

/// The service the text names; nothing when it names none.
/// error (if given) then says what is wrong with it, when it looks like a
/// service text at all (contains '/' or is a known name).
std::optional<ServiceArgument> parseServiceArgument(std::string_view text, std::string* error = nullptr);

/// True when the text is meant as a service (well-formed or not), false when
/// it reads as a host name.
bool looksLikeService(std::string_view text);

/// "ssh (tcp/22), dns (udp/53), ..." for the help text.
std::string knownServiceNames();
