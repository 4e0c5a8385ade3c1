#pragma once
// The built-in service catalogue and the table of well-known UDP ports.
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/service.h"

struct WellKnownUdpPort {
    std::uint16_t port;
    std::string_view name;
};

/// The seven well-known UDP ports, in catalogue order; the same ports select
/// the protocol-aware UDP requests.
const std::vector<WellKnownUdpPort>& wellKnownUdpPorts();

/// The built-in catalogue, in its fixed order (16 entries).
std::vector<Service> defaultServiceCatalogue();
