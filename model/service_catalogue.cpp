/*
 * Builds the built-in catalogue: nine fixed ICMP, TCP, HTTP and HTTPS entries, then one UDP entry
 * per well-known port, so editing the port table also changes the catalogue.
 */
#include "model/service_catalogue.h"

#include <string>

const std::vector<WellKnownUdpPort>& wellKnownUdpPorts()
{
    // Built once on the first call, so the returned reference stays valid for the whole process.
    static const std::vector<WellKnownUdpPort> ports = {
        {53, "DNS"},          {123, "NTP"},      {161, "SNMP"},         {162, "SNMP Trap"},
        {500, "IKEv2/IPSec"}, {1194, "OpenVPN"}, {4500, "IKEv2 NAT-T"},
    };
    return ports;
}

std::vector<Service> defaultServiceCatalogue()
{
    std::vector<Service> services = {
        {"ICMP Ping", Protocol::ICMP, 0, true},
        {"FTP", Protocol::TCP, 21, true},
        {"SSH", Protocol::TCP, 22, true},
        {"SMTP", Protocol::TCP, 25, true},
        {"HTTP", Protocol::TCP, 80, true},
        {"POP3", Protocol::TCP, 110, true},
        {"HTTPS", Protocol::TCP, 443, true},
        {"HTTP Probe", Protocol::HTTP, 80, false},
        {"HTTPS Probe", Protocol::HTTPS, 443, false},
    };
    // Each UDP entry is marked default, so removeServiceAt never deletes it.
    for (const auto& udp : wellKnownUdpPorts())
        services.emplace_back(std::string(udp.name), Protocol::UDP, udp.port, true);
    return services;
}
