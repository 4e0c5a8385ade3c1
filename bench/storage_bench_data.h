#pragma once
// Realistic results for the storage benchmarks: 200 targets with three
// services each, probed in passes, mostly available, details as the probes
// write them (empty except for HTTP checks).
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/scan_result.h"
#include "model/target.h"

namespace storage_bench {

constexpr int kTargets = 200;
constexpr int kServicesPerTarget = 3;
constexpr int kPerPass = kTargets * kServicesPerTarget;

inline std::string hostName(int target)
{
    char name[32];
    std::snprintf(name, sizeof name, "host-%03d.lab.example", target);
    return name;
}

inline Service service(int index)
{
    switch (index) {
    case 0: return Service("ICMP Ping", Protocol::ICMP, 0, true);
    case 1: return Service("SSH", Protocol::TCP, 22, true);
    default: return Service("HTTPS Probe", Protocol::HTTPS, 443);
    }
}

inline Target target(int index)
{
    Target t;
    t.hostname = hostName(index);
    t.description = "bench target";
    t.group = "group " + std::to_string(index % 8);
    for (int s = 0; s < kServicesPerTarget; ++s)
        t.services.push_back(service(s));
    return t;
}

inline std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

/// Result number n of a stream of passes, each pass one period after the last.
inline ScanResult result(std::int64_t n, std::int64_t start, std::int64_t period)
{
    const int slot = static_cast<int>(n % kPerPass);
    const Service svc = service(slot % kServicesPerTarget);
    const std::uint64_t r = mix(static_cast<std::uint64_t>(n) + 1);
    ScanResult out;
    out.hostname = hostName(slot / kServicesPerTarget);
    out.svc_name = svc.name;
    out.protocol = svc.protocol;
    out.port = svc.port;
    out.scanned_at = start + (n / kPerPass) * period;
    const int roll = static_cast<int>(r % 1000);
    out.status = roll < 970 ? ProbeStatus::Available
                 : roll < 990 ? ProbeStatus::Timeout
                 : roll < 995 ? ProbeStatus::Refused
                              : ProbeStatus::Error;
    out.latency_ms = out.status == ProbeStatus::Available ? 1 + static_cast<std::int64_t>(r % 80)
                                                          : -1;
    if (svc.protocol == Protocol::HTTPS && out.status != ProbeStatus::Timeout)
        out.details = out.status == ProbeStatus::Available ? "HTTP:200" : "HTTP:503";
    return out;
}

}  // namespace storage_bench
