#pragma once
// One check to run: what the scheduler hands a carrier.
#include <cstdint>
#include <string>

#include "model/content_check.h"
#include "model/host_address.h"
#include "model/protocol.h"

struct ProbeRequest {
    std::string host;                   ///< name or address text
    Protocol protocol = Protocol::ICMP;
    std::uint16_t port = 0;             ///< not used for ICMP
    std::int32_t expectedStatus = 200;  ///< HTTP and HTTPS only
    ContentCheck content;               ///< HTTP and HTTPS only; inactive: the status line decides
    int timeoutMs = 5000;
    AddressFamily family = AddressFamily::Any;  ///< which addresses of a name may be probed
};
