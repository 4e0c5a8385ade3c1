#pragma once
// Host texts come from user input and end up inside an HTTP request.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "model/host_address.h"

/// False when the text could smuggle extra header lines into a request (CR,
/// LF) or would be cut short by the resolver (NUL): such a host is an error.
inline bool isUsableHostText(const std::string& host)
{
    return !host.empty() && host.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

/// The host as the checks use it: plainHostText(), and an IPv4-mapped IPv6
/// literal ("::ffff:192.0.2.1") as the IPv4 address it stands for. The
/// kernel reaches such an address over IPv4 anyway; an ICMPv6 echo to it is
/// never answered, and a certificate names the IPv4 form.
inline std::string probeHostText(const std::string& host)
{
    std::string plain = plainHostText(host);
    in6_addr address{};
    if (plain.find('%') != std::string::npos || inet_pton(AF_INET6, plain.c_str(), &address) != 1 ||
        !IN6_IS_ADDR_V4MAPPED(&address))
        return plain;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text) == nullptr)
        return plain;
    return text;
}
