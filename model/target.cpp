/*
 * Resolves the HTTP status a target expects, preferring its per-service-name override.
 */
#include "model/target.h"

std::int32_t Target::effectiveExpectedStatus(const Service& service) const
{
    auto it = httpProbeOverrides.find(service.name);
    if (it != httpProbeOverrides.end() && it->second >= 0)
        return it->second;
    return service.httpExpectedStatus;
}
